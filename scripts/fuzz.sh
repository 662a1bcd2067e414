#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs each.
#
#   scripts/fuzz.sh [NAME...]       each target 60 s; what it finds is kept in
#                                   build/fuzz/corpus/<name> for the next run
#   scripts/fuzz.sh --ci [NAME...]  each target 20 s from the committed seeds
#                                   alone, in a scratch corpus
# Targets run side by side, a core each (FUZZ_JOBS sets how many at once).
#
# FUZZ_SECONDS overrides the time per target. A broken invariant or a
# sanitizer report stops that target; its input is saved under
# build/fuzz/crashes/ and the script fails after running the others.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=false
if [ "${1:-}" = "--ci" ]; then
  ci=true
  shift
fi
seconds=${FUZZ_SECONDS:-$($ci && echo 20 || echo 60)}

scripts/setup.sh build clang libclang-rt-14-dev
export PATH="$PWD/.venv/bin:$PATH"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVA_BUILD_MODULE=OFF -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_FUZZERS=ON >/dev/null
cmake --build build/fuzz --target "${targets[@]/%/_fuzz}"

root=$PWD
mkdir -p build/fuzz/crashes build/fuzz/logs
# A target a core, at most four at once (libFuzzer runs on one thread, each
# target may take up to its 2 GB): each is fuzzed as long as alone.
jobs=${FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}

fuzz_one() {
  local name=$1 seeds="$root/fuzz/corpus/$1" corpus
  if $ci; then
    corpus="$root/build/fuzz/ci-corpus/$name"
    rm -rf "$corpus"
  else
    corpus="$root/build/fuzz/corpus/$name"
  fi
  mkdir -p "$corpus"
  # Paths are absolute: a target may change its working directory. New
  # inputs go to the first directory; the seeds are only read.
  "$root/build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/crashes/$name-" "$corpus" "$seeds" \
    >"$root/build/fuzz/logs/$name.log" 2>&1
}

for name in "${targets[@]}"; do
  if [ ! -d "$root/fuzz/corpus/$name" ]; then
    echo "fuzz: no seed corpus $root/fuzz/corpus/$name" >&2
    exit 1
  fi
done
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
pids=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$name" &
  pids+=($!)
done
passed=0
failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  log="$root/build/fuzz/logs/$name.log"
  if wait "${pids[$i]}"; then
    echo "fuzz: $name"
    grep -E '^(Done|stat::number_of_executed_units)' "$log" | head -1 | sed 's/^/  /'
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED; the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs each.
#
#   scripts/fuzz.sh [NAME...]       each target 60 s; what it finds is kept in
#                                   build/fuzz/corpus/<name> for the next run
#   scripts/fuzz.sh --ci [NAME...]  each target 20 s from the committed seeds
#                                   alone, in a scratch corpus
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
passed=0
failed=0
for name in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$name"
  if [ ! -d "$seeds" ]; then
    echo "fuzz: no seed corpus $seeds" >&2
    exit 1
  fi
  if $ci; then
    corpus="$root/build/fuzz/ci-corpus/$name"
    rm -rf "$corpus"
  else
    corpus="$root/build/fuzz/corpus/$name"
  fi
  mkdir -p "$corpus"
  log="$root/build/fuzz/logs/$name.log"
  echo "fuzz: $name for ${seconds}s"
  # Paths are absolute: a target may change its working directory. New
  # inputs go to the first directory; the seeds are only read.
  if "$root/build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$root/build/fuzz/crashes/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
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

#!/usr/bin/env bash
# Runs the benchmarks: the C++ layout benchmark (when present), the
# keystroke benchmark of the three editors in a pty, the clipboard read
# benchmark, the streaming benchmark (print_above beside prompt_toolkit's
# patch_stdout), the history benchmark (big histories beside GNU readline
# and prompt_toolkit), then the completion benchmark (the menu while typing
# over 10,000 words, beside prompt_toolkit's). Results go to bench/results/:
# keystrokes.json, keystrokes.md, keystrokes.png, layout.txt,
# clipboard_read.json, clipboard_read.md, stream.json, stream.md,
# history.json, history.md, completion.json, completion.md.
# --paste-only (--stream-only, --history-only) runs the clipboard read
# (streaming, history) benchmark alone, with the other arguments (for
# example --quick, --fifo); otherwise --quick goes to every pty benchmark
# and the other arguments to the keystroke benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

paste_only=0
stream_only=0
history_only=0
keystroke_args=()
# what the other pty benchmarks take from the command line
pty_args=()
for arg in "$@"; do
  case "$arg" in
    --paste-only) paste_only=1 ;;
    --stream-only) stream_only=1 ;;
    --history-only) history_only=1 ;;
    --quick) keystroke_args+=("$arg"); pty_args+=("$arg") ;;
    *) keystroke_args+=("$arg") ;;
  esac
done
export PATH="$PWD/.venv/bin:$PATH"

if [ ! -x .venv/bin/python ]; then
  echo "bench: no .venv here; run 'make bench' (or scripts/setup.sh and scripts/build.sh) first." >&2
  exit 1
fi

stamp=.venv/.requirements-bench.sha256
want=$(sha256sum requirements-bench.txt | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "bench: installing the benchmark's Python packages into .venv"
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-bench.txt
  echo "$want" >"$stamp"
fi

mkdir -p bench/results

# pty_bench SCRIPT HEADING ARGS...: one pty benchmark under its heading
pty_bench() {
  local script=$1 heading=$2
  shift 2
  echo "== $heading =="
  .venv/bin/python "bench/$script.py" --out bench/results "$@"
}
clipboard_read() { pty_bench clipboard_read "clipboard read benchmark (80x24 pty, stand-in xclip)" "$@"; }
stream() {
  pty_bench stream "streaming benchmark (80x24 pty): print_above beside prompt_toolkit's patch_stdout" "$@"
}
history() {
  pty_bench history \
    "history benchmark (80x24 pty): 100,000 and 1,000,000 entries beside GNU readline and prompt_toolkit" "$@"
}
completion() {
  pty_bench completion \
    "completion benchmark (80x24 pty): the menu while typing over 10,000 words, beside prompt_toolkit's" "$@"
}

# A benchmark run alone takes all the arguments.
if [ "$paste_only" = 1 ]; then
  clipboard_read ${keystroke_args[@]+"${keystroke_args[@]}"}
  exit 0
fi
if [ "$history_only" = 1 ]; then
  history ${keystroke_args[@]+"${keystroke_args[@]}"}
  exit 0
fi
if [ "$stream_only" = 1 ]; then
  stream ${keystroke_args[@]+"${keystroke_args[@]}"}
  exit 0
fi

# An optimised build of its own, apart from the debug and module builds.
if [ -f bench/layout_bench.cpp ] && [ -f bench/CMakeLists.txt ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKOVA_BUILD_MODULE=OFF -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=ON >/dev/null
  cmake --build build/bench --target layout_bench frame_bench >/dev/null
  : >bench/results/layout.txt
  for name in layout_bench frame_bench; do
    binary=$(find build/bench -name "$name" -type f -perm -u+x | head -n 1)
    if [ -z "$binary" ]; then
      echo "bench: $name was built but not found under build/bench" >&2
      exit 1
    fi
    echo "== $name (C++) =="
    "$binary" | tee -a bench/results/layout.txt
    echo
  done
fi

echo "== keystroke benchmark (80x24 pty) =="
.venv/bin/python bench/keystrokes.py --out bench/results ${keystroke_args[@]+"${keystroke_args[@]}"}
echo
clipboard_read ${pty_args[@]+"${pty_args[@]}"}
echo
stream ${pty_args[@]+"${pty_args[@]}"}
echo
history ${pty_args[@]+"${pty_args[@]}"}
echo
completion ${pty_args[@]+"${pty_args[@]}"}

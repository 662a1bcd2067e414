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
history_args=()
paste_args=()
stream_args=()
completion_args=()
for arg in "$@"; do
  case "$arg" in
    --paste-only) paste_only=1 ;;
    --stream-only) stream_only=1 ;;
    --history-only) history_only=1 ;;
    --quick) keystroke_args+=("$arg"); paste_args+=("$arg"); stream_args+=("$arg"); history_args+=("$arg")
             completion_args+=("$arg") ;;
    *) keystroke_args+=("$arg") ;;
  esac
done
if [ "$paste_only" = 1 ]; then
  paste_args=(${keystroke_args[@]+"${keystroke_args[@]}"})
fi
if [ "$stream_only" = 1 ]; then
  stream_args=(${keystroke_args[@]+"${keystroke_args[@]}"})
fi
if [ "$history_only" = 1 ]; then
  history_args=(${keystroke_args[@]+"${keystroke_args[@]}"})
fi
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

clipboard_read() {
  echo "== clipboard read benchmark (80x24 pty, stand-in xclip) =="
  .venv/bin/python bench/clipboard_read.py --out bench/results ${paste_args[@]+"${paste_args[@]}"}
}

stream() {
  echo "== streaming benchmark (80x24 pty): print_above beside prompt_toolkit's patch_stdout =="
  .venv/bin/python bench/stream.py --out bench/results ${stream_args[@]+"${stream_args[@]}"}
}

history() {
  echo "== history benchmark (80x24 pty): 100,000 and 1,000,000 entries beside GNU readline and prompt_toolkit =="
  .venv/bin/python bench/history.py --out bench/results ${history_args[@]+"${history_args[@]}"}
}

completion() {
  echo "== completion benchmark (80x24 pty): the menu while typing over 10,000 words, beside prompt_toolkit's =="
  .venv/bin/python bench/completion.py --out bench/results ${completion_args[@]+"${completion_args[@]}"}
}

if [ "$paste_only" = 1 ]; then
  clipboard_read
  exit 0
fi
if [ "$history_only" = 1 ]; then
  history
  exit 0
fi
if [ "$stream_only" = 1 ]; then
  stream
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
clipboard_read
echo
stream
echo
history
echo
completion

#!/usr/bin/env bash
# Runs the Python end-to-end tests against the extension module built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build/py-asan, together
# with the clip_probe tool the clipboard tests run). The module is put ahead
# of the installed one on PYTHONPATH; the interpreter, which is not built
# with ASan, gets the ASan runtime preloaded and leak detection off (its own
# allocations at exit are not ours to judge). Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
export PATH="$PWD/.venv/bin:$PATH"

dir=build/py-asan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=address \
  -DKOVA_BUILD_MODULE=ON -DKOVA_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$PWD/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
cmake --build "$dir" --target _kova_prompt clip_probe

module=$(find "$PWD/$dir/module" -maxdepth 1 -name '_kova_prompt*.so' | head -n 1)
if [ -z "$module" ]; then
  echo "test-python-asan: the module was not built in $dir/module" >&2
  exit 1
fi
# the runtime of the compiler that built the module
runtime=$(g++ -print-file-name=libasan.so)
if [ ! -f "$runtime" ]; then
  echo "test-python-asan: no ASan runtime at $runtime (install g++)" >&2
  exit 1
fi

# libstdc++ too: the interpreter does not load it at start, and ASan finds
# the real __cxa_throw under its interceptor only if it is there then.
export LD_PRELOAD="$runtime $(g++ -print-file-name=libstdc++.so)"
export ASAN_OPTIONS="detect_leaks=0:detect_stack_use_after_return=1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Python objects from the system allocator, where ASan watches them.
export PYTHONMALLOC=malloc
export PYTHONPATH="$(dirname "$module")${PYTHONPATH:+:$PYTHONPATH}"
export KOVA_BUILD_DIR="$dir"

.venv/bin/python - "$module" <<'PY'
import sys, _kova_prompt
if _kova_prompt.__file__ != sys.argv[1]:
    sys.exit(f"test-python-asan: imported {_kova_prompt.__file__}, not {sys.argv[1]}")
PY
# The sanitizer slows the editor several times (a 10 MB text's last frame,
# written whole for the scrollback, most of all): the harness's deadlines,
# which only catch hangs, stretch to match.
export KOVA_TEST_TIME_SCALE="${KOVA_TEST_TIME_SCALE:-4}"
# The tests in real terminal emulators (marked terminals) are left out: their
# drags time the program against the terminal's own redraws, and slowed by
# the sanitizer they measure it, not the editor (they run in make test with
# the plain build). The shadow memory's reservation cannot live under an
# address-space limit: the tests that set one (marked address_space) run in
# make test with the plain build. Two workers, each with servers of its own,
# as under qemu.
.venv/bin/python -m pytest -n 2 -m "not terminals and not address_space" "$@"

#!/usr/bin/env bash
# Builds the C++ tests under AddressSanitizer with UndefinedBehaviorSanitizer
# (build/asan) and under ThreadSanitizer (build/tsan), and runs every test of
# both; fails if any test or any sanitizer report failed. The build
# directories are kept, so a second run only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
export PATH="$PWD/.venv/bin:$PATH"

# A report ends the test program with an error, so ctest counts it as failed.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
for sanitizer in address thread; do
  case $sanitizer in
    address) dir=build/asan ;;
    thread) dir=build/tsan ;;
  esac
  echo "test-sanitize: $sanitizer ($dir)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVA_BUILD_MODULE=OFF -DKOVA_BUILD_TESTS=ON \
    -DKOVA_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done
exit $status

#!/usr/bin/env bash
# Cross-compiles the three core libraries and their C++ tests for 32-bit ARM
# (arm-linux-gnueabihf, where std::size_t is 32 bits) and runs the tests under
# qemu-arm-static, which cmake/arm-linux-gnueabihf.cmake names as the
# emulator. GoogleTest is built for ARM by scripts/arm-googletest.sh.
# Everything lives in build/arm and is kept, so a second run only rebuilds
# what changed. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build g++-arm-linux-gnueabihf qemu-user-static
export PATH="$PWD/.venv/bin:$PATH"

toolchain="$PWD/cmake/arm-linux-gnueabihf.cmake"
gtest_prefix=$(scripts/arm-googletest.sh)

cmake -S . -B build/arm -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DCMAKE_BUILD_TYPE=Debug -DKOVA_BUILD_MODULE=OFF -DKOVA_BUILD_TESTS=ON >/dev/null
cmake --build build/arm

# A test program that is not 32-bit ARM would mean the host compiler slipped in.
for program in build/arm/tests/cpp/*_test; do
  if ! arm-linux-gnueabihf-readelf -h "$program" | grep -q 'Class:.*ELF32' ||
     ! arm-linux-gnueabihf-readelf -h "$program" | grep -q 'Machine:.*ARM'; then
    echo "test-arm: $program is not a 32-bit ARM program" >&2
    exit 1
  fi
done

ctest --test-dir build/arm --output-on-failure -j2 "$@"

#!/usr/bin/env bash
# Builds GoogleTest for 32-bit ARM from Debian's sources in /usr/src/googletest
# with the cross toolchain, into build/arm/googletest-install, and prints that
# prefix. Rebuilt only when Debian's googletest package changes.
set -euo pipefail
cd "$(dirname "$0")/.."

toolchain="$PWD/cmake/arm-linux-gnueabihf.cmake"
gtest_build=build/arm/googletest
gtest_prefix="$PWD/build/arm/googletest-install"

gtest_version=$(dpkg-query -W -f='${Version}' googletest)
stamp="$gtest_prefix/.debian-version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$gtest_version" ]; then
  echo "arm-googletest: building GoogleTest $gtest_version for ARM" >&2
  rm -rf "$gtest_build" "$gtest_prefix"
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$gtest_build" >&2
  cmake --install "$gtest_build" >/dev/null
  echo "$gtest_version" >"$stamp"
fi
echo "$gtest_prefix"

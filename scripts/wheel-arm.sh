#!/usr/bin/env bash
# The wheels for ARM: scripts/wheel.sh with Zig's target for the architecture,
# against the headers of Debian's CPython 3.13 for it from
# scripts/arm-python.sh.
#
#   scripts/wheel-arm.sh [armhf|arm64]   armhf (the default): manylinux armv7l,
#                                        arm64: manylinux aarch64
#
# Python.h there reaches pyconfig.h through Debian's multiarch switch, so the
# headers are copied into one plain directory with the architecture's
# pyconfig.h in place of the switch.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-armhf}
case $arch in
  armhf) triplet=arm-linux-gnueabihf target=arm-linux-gnueabihf.2.17 ;;
  arm64) triplet=aarch64-linux-gnu target=aarch64-linux-gnu.2.17 ;;
  *) echo "wheel-arm: no architecture $arch (armhf or arm64)" >&2; exit 2 ;;
esac
scripts/setup.sh wheel
sysroot=$(scripts/arm-python.sh --arch "$arch" --sysroot)
include="$(dirname "$sysroot")/include"
rm -rf "$include"
cp -r "$sysroot/usr/include/python3.13" "$include"
cp "$sysroot/usr/include/$triplet/python3.13/pyconfig.h" "$include/pyconfig.h"
KOVA_WHEEL_PYTHON_INCLUDE="$include" scripts/wheel.sh "$target"

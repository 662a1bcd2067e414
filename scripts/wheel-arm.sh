#!/usr/bin/env bash
# The wheel for 32-bit ARM (manylinux armv7l): scripts/wheel.sh with Zig's
# arm-linux-gnueabihf.2.17 target, against the headers of Debian's armhf
# CPython 3.13 from scripts/arm-python.sh. Python.h there reaches pyconfig.h
# through Debian's multiarch switch, so the headers are copied into one plain
# directory with the armhf pyconfig.h in place of the switch.
set -euo pipefail
cd "$(dirname "$0")/.."
KOVA_EXTRA_APT="${KOVA_EXTRA_APT:-} qemu-user-static" scripts/setup.sh
scripts/arm-python.sh
sysroot="$PWD/build/arm-python/sysroot"
include="$PWD/build/arm-python/include"
rm -rf "$include"
cp -r "$sysroot/usr/include/python3.13" "$include"
cp "$sysroot/usr/include/arm-linux-gnueabihf/python3.13/pyconfig.h" "$include/pyconfig.h"
KOVA_WHEEL_PYTHON_INCLUDE="$include" scripts/wheel.sh arm-linux-gnueabihf.2.17

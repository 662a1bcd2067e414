# Cross toolchain for 32-bit ARM (hard-float) with Debian's g++-arm-linux-gnueabihf.
# Test binaries run under qemu-arm-static: the kernel here has no binfmt entry
# for ARM, so every run goes through the emulator explicitly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (GoogleTest) come from a cross-built prefix passed in CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(KOVA_QEMU_ARM qemu-arm-static REQUIRED)
# -L: where the emulated program finds the ARM dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVA_QEMU_ARM} -L /usr/arm-linux-gnueabihf)

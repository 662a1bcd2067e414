#!/usr/bin/env bash
# Runs the Python end-to-end tests on 32-bit ARM: the extension module and the
# clip_probe tool cross-built for armhf, against Debian's armhf CPython 3.13
# under qemu-arm-static (scripts/arm-python.sh makes that interpreter and its
# environment in build/arm-python). pytest itself runs in the ARM interpreter;
# every Python child the tests start runs through the same small script that
# calls qemu with the sysroot, and so does clip_probe. The clipboard tools,
# Xvfb, sway and tmux are this machine's own and run natively. Arguments go
# to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test g++-arm-linux-gnueabihf qemu-user-static
export PATH="$PWD/.venv/bin:$PATH"

scripts/arm-python.sh
top="$PWD/build/arm-python"
sysroot="$top/sysroot"
python="$top/venv/bin/python"
site="$top/venv/lib/python3.13/site-packages"
dir="$top/build"
qemu=$(command -v qemu-arm-static)
gtest_prefix=$(scripts/arm-googletest.sh)   # clip_probe is built with the C++ tests

# CMake asks the ARM interpreter itself for its version, headers and extension
# suffix (policy CMP0190, CMake 4.1): through venv/bin/python, which brings
# its own qemu, so the emulator CMake puts before it is a plain env. The
# headers' directory is given, since the toolchain file keeps header searches
# inside the cross toolchain's root; Python.h includes
# <arm-linux-gnueabihf/python3.13/pyconfig.h> from the sysroot's usr/include.
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm-linux-gnueabihf.cmake" \
  -DCMAKE_PREFIX_PATH="$gtest_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVA_BUILD_MODULE=ON -DKOVA_BUILD_TESTS=ON -DKOVA_BUILD_BENCH=OFF \
  -DCMAKE_POLICY_DEFAULT_CMP0190=NEW -DPython_EXECUTABLE="$python" -DPython_CROSSCOMPILING_EMULATOR=env \
  -DPython_INCLUDE_DIR="$sysroot/usr/include/python3.13" -DCMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES="$sysroot/usr/include" \
  -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
cmake --build "$dir" --target _kova_prompt clip_probe

soabi=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("SOABI"))')
module="$dir/module/_kova_prompt.$soabi.so"
if [ ! -f "$module" ]; then
  echo "test-arm-python: $module was not built (is CMake older than 4.1?)" >&2
  exit 1
fi
probe="$dir/tests/cpp/clip_probe"
# Anything but 32-bit ARM would mean the host compiler slipped in.
for program in "$module" "$probe"; do
  if ! arm-linux-gnueabihf-readelf -h "$program" | grep -q 'Class:.*ELF32' ||
     ! arm-linux-gnueabihf-readelf -h "$program" | grep -q 'Machine:.*ARM'; then
    echo "test-arm-python: $program is not a 32-bit ARM program" >&2
    exit 1
  fi
done

# Installed as a wheel would install it: the module and its stubs in site-packages.
rm -rf "$site"/_kova_prompt*.so "$site/_kova_prompt-stubs"
cp "$module" "$site/"
cp -r stubs/_kova_prompt-stubs "$site/"

# The clipboard tests run $KOVA_BUILD_DIR/tests/cpp/clip_probe.
mkdir -p "$top/qemu/tests/cpp"
cat >"$top/qemu/tests/cpp/clip_probe" <<EOF
#!/bin/sh
exec $qemu -L $sysroot $probe "\$@"
EOF
chmod +x "$top/qemu/tests/cpp/clip_probe"
export KOVA_BUILD_DIR="$top/qemu"

# The tests' Python children start as sys.executable: they must be ARM too.
"$python" - "$site/$(basename "$module")" <<'PY'
import platform, struct, subprocess, sys, _kova_prompt
if _kova_prompt.__file__ != sys.argv[1]:
    sys.exit(f"test-arm-python: imported {_kova_prompt.__file__}, not {sys.argv[1]}")
child = subprocess.run([sys.executable, "-c", "import platform, _kova_prompt; print(platform.machine())"],
                       capture_output=True, text=True, timeout=120)
if child.stdout != "armv7l\n":
    sys.exit(f"test-arm-python: a child of {sys.executable} said {child.stdout!r} {child.stderr!r}")
print(f"test-arm-python: CPython {platform.python_version()} on {platform.machine()},"
      f" {struct.calcsize('P') * 8}-bit pointers, {_kova_prompt.__file__}")
PY

# What cannot run here, each with its reason (the README's hardening section
# lists them too).
excluded=(
  # mypy 2 needs librt and ast-serialize, which have no 32-bit ARM wheels;
  # the stubs it checks are the same files on every machine.
  tests/python/test_typing.py::test_mypy_strict_over_the_examples_and_every_function
  # needs a CPython 3.12 for ARM, and Debian ships none (trixie has 3.13,
  # bookworm 3.11).
  tests/python/test_module.py::test_import_under_another_python_version_fails
)
deselect=(
  # Real terminal emulators under Xvfb test what the terminals do with the
  # bytes, which are the same on every machine; under qemu their drags and
  # key timings measure the emulator. The pty and tmux tests run here.
  # qemu's user mode takes an address-space limit and applies none (it would
  # bind qemu itself), so the tests that set one cannot run out of memory.
  -m "not terminals and not address_space"
)
for test in "${excluded[@]}"; do
  deselect+=(--deselect "$test")
done
# qemu runs the editor several times slower than the host would (a key on a
# 10 MB line takes seconds): the harness's deadlines, which only catch hangs,
# stretch to match.
export KOVA_TEST_TIME_SCALE=5
# Two workers, each a session of its own (its own Xvfb, sway and tmux): a
# test waits on its emulated child most of the time, so the second core
# runs the other's.
"$python" -m pytest -n 2 "${deselect[@]}" "$@"

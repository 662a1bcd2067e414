# The README's commands. Each target does all the set-up it needs.
.PHONY: all setup build test test-terminals demo bench clean test-sanitize test-arm test-arm-python fuzz fuzz-ci test-python-asan \
	test-package wheel test-wheel wheel-arm test-wheel-arm screenshots

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

test: build
	@scripts/test.sh

# Only the tests in real terminal emulators under Xvfb (xterm, rxvt-unicode,
# xfce4-terminal, kitty, alacritty): windows dragged while the editor runs.
# make test runs them too.
test-terminals: build
	@scripts/test-terminals.sh

demo: build
	@.venv/bin/python examples/demo.py

bench: build
	@scripts/bench.sh

# Hardening: the C++ tests under ASan+UBSan and TSan, on 32-bit ARM under
# qemu, and the fuzz targets (each target for a minute, or briefly for CI).
test-sanitize:
	@scripts/test-sanitize.sh

test-arm:
	@scripts/test-arm.sh

# The Python end-to-end tests on 32-bit ARM: the module cross-built for armhf,
# run in Debian's armhf CPython 3.13 under qemu.
test-arm-python:
	@scripts/test-arm-python.sh

fuzz:
	@scripts/fuzz.sh

fuzz-ci:
	@scripts/fuzz.sh --ci

# The Python end-to-end tests against a module built under AddressSanitizer.
test-python-asan: build
	@scripts/test-python-asan.sh

# The package from a clean copy of the tree: wheel and sdist built, each
# installed into a fresh venv, imported and type-checked.
test-package: setup
	@scripts/test-package.sh

# A wheel that installs without a compiler (manylinux, Zig's toolchain), in
# dist/; then checked and smoke-tested in a fresh venv.
wheel:
	@scripts/wheel.sh

test-wheel: wheel
	@scripts/test-wheel.sh

# The same for 32-bit ARM (manylinux armv7l), smoke-tested in Debian's armhf
# CPython 3.13 under qemu.
wheel-arm:
	@scripts/wheel-arm.sh

test-wheel-arm: wheel-arm
	@scripts/test-wheel-arm.sh

# The README's pictures: the examples in xterm under Xvfb, saved in docs/.
screenshots: build
	@scripts/screenshots.sh

clean:
	rm -rf build

# The README's commands. Each target does all the set-up it needs (root or
# sudo for the system packages), and says what it installs before it does.
# `make help` lists them; the text after ## is that list's line.
.PHONY: help setup build test test-terminals demo bench clean distclean test-sanitize test-arm test-arm-python fuzz \
	fuzz-ci test-python-asan test-package wheel test-wheel wheel-arm test-wheel-arm wheel-aarch64 \
	test-wheel-aarch64 wheels test-wheels screenshots

.DEFAULT_GOAL := help
help: ## this list
	@awk -F':.*## ' '/^[a-z0-9-]+:.*## / { printf "  make %-20s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

demo: ## the interactive demo, a chat box (examples/chat.py); installs a compiler and Python 3.13's headers if missing
	@scripts/setup.sh demo
	@scripts/build.sh --module-only
	@.venv/bin/python examples/chat.py

test: ## every C++ and Python test; installs what they drive (Xvfb, clipboard tools, sway, tmux, xterm)
	@scripts/setup.sh test
	@scripts/build.sh
	@scripts/test.sh

test-terminals: ## only the tests in real terminals under Xvfb (xterm, rxvt-unicode, xfce4-terminal, kitty, alacritty; about 2 minutes); make test runs them too
	@scripts/setup.sh test
	@scripts/build.sh
	@scripts/test-terminals.sh

setup: ## install what `make test` needs, build nothing
	@scripts/setup.sh test

build: ## build the module and the C++ tests into build/py and install the module into .venv
	@scripts/setup.sh build
	@scripts/build.sh

clean: ## remove build/ (keeps .venv, so the next build installs nothing, and the wheels in dist/)
	rm -rf build

distclean: clean ## also remove .venv and dist/
	rm -rf .venv dist

bench: build ## the benchmarks (about 3 minutes; results in bench/results/, see bench/README.md)
	@scripts/bench.sh

test-package: ## pip wheel . and the sdist from a clean copy, each installed into a fresh venv and checked
	@scripts/test-package.sh

wheel: ## the x86-64 manylinux wheel in dist/, built with Zig's toolchain (Debian)
	@scripts/wheel.sh

wheel-arm: ## the 32-bit ARM (armv7l) manylinux wheel in dist/
	@scripts/wheel-arm.sh armhf

wheel-aarch64: ## the 64-bit ARM (aarch64) manylinux wheel in dist/
	@scripts/wheel-arm.sh arm64

wheels: wheel wheel-arm wheel-aarch64 ## the three wheels

test-wheel: wheel ## build the x86-64 wheel, check it with auditwheel and smoke-test it in a fresh venv
	@scripts/test-wheel.sh x86_64

test-wheel-arm: wheel-arm ## the same for armv7l, in Debian's armhf CPython 3.13 under qemu
	@scripts/test-wheel.sh armv7l

test-wheel-aarch64: wheel-aarch64 ## the same for aarch64, in Debian's arm64 CPython 3.13 under qemu
	@scripts/test-wheel.sh aarch64

test-wheels: test-wheel test-wheel-arm test-wheel-aarch64 ## build, check and smoke-test the three wheels

test-sanitize: ## the C++ tests under ASan+UBSan, then TSan
	@scripts/test-sanitize.sh

test-arm: ## the C++ tests cross-built for 32-bit ARM, run under qemu
	@scripts/test-arm.sh

test-arm-python: ## the Python end-to-end tests in Debian's armhf CPython 3.13 under qemu
	@scripts/test-arm-python.sh

test-python-asan: build ## the Python end-to-end tests against a module built under AddressSanitizer
	@scripts/test-python-asan.sh

fuzz: ## each libFuzzer target for a minute
	@scripts/fuzz.sh

fuzz-ci: ## each libFuzzer target briefly, on the committed corpus (what CI runs)
	@scripts/fuzz.sh --ci

screenshots: ## the README's pictures, from examples/demo.py in xterm under Xvfb, into docs/
	@scripts/screenshots.sh

# The README's commands. Each target does all the set-up it needs.
.PHONY: all setup build test demo bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh

test: build
	@scripts/test.sh

demo: build
	@.venv/bin/python examples/demo.py

bench: build
	@scripts/bench.sh

clean:
	rm -rf build

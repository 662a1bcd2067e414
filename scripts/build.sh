#!/usr/bin/env bash
# Builds the extension module, with the C++ tests, and installs it into .venv.
# The build directory is kept, so a rebuild only compiles what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
  -C build-dir=build/py \
  -C cmake.define.KOVA_BUILD_TESTS=ON \
  .

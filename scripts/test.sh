#!/usr/bin/env bash
# Runs every C++ unit test, then every Python end-to-end test.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
ctest --test-dir build/py --output-on-failure -j2
.venv/bin/python -m pytest "$@"

#!/usr/bin/env bash
# Runs every C++ unit test, then every Python end-to-end test; fails if either did.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
status=0
ctest --test-dir build/py --output-on-failure -j2 || status=1
.venv/bin/python -m pytest "$@" || status=1
exit $status

#!/usr/bin/env bash
# Runs every C++ unit test, then every Python end-to-end test; fails if either did.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
status=0
ctest --test-dir build/py --output-on-failure -j2 || status=1
if [ $# -gt 0 ]; then
  .venv/bin/python -m pytest "$@" || status=1
else
  # Two workers for the tests that start their own servers, ptys and tmux (a
  # test mostly waits on its child), then the real terminal emulators (marked
  # terminals) alone: their drags and key timings are what they test.
  .venv/bin/python -m pytest -n 2 -m "not terminals" || status=1
  .venv/bin/python -m pytest -m terminals || status=1
fi
exit $status

#!/usr/bin/env bash
# Runs the Python tests in real terminal emulators under Xvfb (marked
# "terminals"): about seven minutes on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"
exec .venv/bin/python -m pytest -m terminals "$@"

#!/usr/bin/env bash
# Builds the extension module, with the C++ tests and benchmarks, and installs
# it into .venv; with --module-only, the module alone (what the demo needs:
# no GoogleTest). The build directory is kept, so a rebuild only compiles
# what changed, and nothing is rebuilt or reinstalled when no source changed
# since the last build (a build with the tests serves --module-only too).
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/.venv/bin:$PATH"

tests=ON
[ "${1:-}" != "--module-only" ] || tests=OFF

sources_hash() {
  find CMakeLists.txt pyproject.toml input clipboard platform module stubs tests/cpp bench fuzz cmake \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' -o -name '*.toml' \
    -o -name '*.pyi' -o -name '*.map' \) \
    2>/dev/null | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -d' ' -f1
}
stamp=build/py/.sources.sha256
want="$(sources_hash) tests=$tests"
if [ -f "$stamp" ] && .venv/bin/python -c "import _kova_prompt" 2>/dev/null; then
  have=$(cat "$stamp")
  if [ "$have" = "$want" ] || [ "$have" = "${want% *} tests=ON" ]; then
    exit 0
  fi
fi

.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
  -C build-dir=build/py \
  -C cmake.define.KOVA_BUILD_TESTS=$tests \
  -C cmake.define.KOVA_BUILD_BENCH=$tests \
  .
echo "$want" >"$stamp"

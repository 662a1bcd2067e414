#!/usr/bin/env bash
# The armv7l wheel of scripts/wheel-arm.sh as a user on 32-bit ARM gets it:
# installed by pip, which must take its tag for an armv7l CPython 3.13, into a
# fresh environment of the armhf interpreter of scripts/arm-python.sh, and
# passing the same smoke test as the x86-64 wheel (tests/smoke/wheel_smoke.py)
# under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wheels=(dist/kova_prompt-*manylinux_*_armv7l.whl)
if [ ! -f "${wheels[0]}" ] || [ ${#wheels[@]} -ne 1 ]; then
  echo "test-wheel-arm: want one armv7l wheel in dist/ (make wheel-arm), found: ${wheels[*]}" >&2
  exit 1
fi
wheel="$root/${wheels[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-wheel-arm.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
.venv/bin/python -m zipfile -e "$wheel" "$work/unpacked"
module=$(find "$work/unpacked" -maxdepth 1 -name '_kova_prompt.*.so')
if ! arm-linux-gnueabihf-readelf -h "$module" | grep -q 'Class:.*ELF32' ||
   ! arm-linux-gnueabihf-readelf -h "$module" | grep -q 'Machine:.*ARM'; then
  echo "test-wheel-arm: $(basename "$module") in the wheel is not a 32-bit ARM module" >&2
  exit 1
fi
exported=$(arm-linux-gnueabihf-nm -D --defined-only "$module" | awk '{print $NF}')
if [ "$exported" != "PyInit__kova_prompt" ]; then
  echo "test-wheel-arm: the module exports more than its init function:" >&2
  echo "$exported" | head -20 >&2
  exit 1
fi
scripts/arm-python.sh --bare-venv "$work/venv"
mkdir "$work/empty"

echo "test-wheel-arm: installing into a fresh armhf venv"
.venv/bin/python -m pip install -q --disable-pip-version-check --no-index --no-deps \
  --target "$work/venv/lib/python3.13/site-packages" \
  --platform manylinux_2_17_armv7l --only-binary=:all: --python-version 3.13 --implementation cp --abi cp313 \
  "$wheel"
(cd "$work/empty" && "$work/venv/bin/python" "$root/tests/smoke/wheel_smoke.py")
echo "test-wheel-arm: $(basename "$wheel") passes"

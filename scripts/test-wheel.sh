#!/usr/bin/env bash
# The wheel of scripts/wheel.sh as a user gets it: auditwheel must call it
# manylinux_2_28 or older, it must export only the module's init function,
# and installed into a fresh virtual environment it must pass a short pty
# and clipboard smoke test (tests/smoke/wheel_smoke.py).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python="$root/.venv/bin/python"

wheels=(dist/kova_prompt-*manylinux_*_x86_64.whl)
if [ ! -f "${wheels[0]}" ] || [ ${#wheels[@]} -ne 1 ]; then
  echo "test-wheel: want one x86-64 wheel in dist/ (make wheel), found: ${wheels[*]}" >&2
  exit 1
fi
wheel="$root/${wheels[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-wheel.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tag auditwheel derives from the module's symbols, not the file name.
"$python" -m auditwheel show "$wheel" | tee "$work/show.txt"
"$python" - "$work/show.txt" "$wheel" <<'PY'
import re, sys
show = " ".join(open(sys.argv[1]).read().split())
found = re.search(r'consistent with the following platform tag: "manylinux_2_(\d+)_x86_64"', show)
if not found or int(found.group(1)) > 28:
    sys.exit(f"test-wheel: auditwheel does not find the wheel manylinux_2_28_x86_64 or older: {show}")
if f"manylinux_2_{found.group(1)}_x86_64" not in sys.argv[2]:
    sys.exit(f"test-wheel: the file name does not carry manylinux_2_{found.group(1)}_x86_64")
PY

mkdir "$work/unpacked" "$work/empty"
"$python" -m zipfile -e "$wheel" "$work/unpacked"
exported=$(nm -D --defined-only "$work"/unpacked/_kova_prompt.*.so | awk '{print $NF}')
if [ "$exported" != "PyInit__kova_prompt" ]; then
  echo "test-wheel: the module exports more than its init function:" >&2
  echo "$exported" | head -20 >&2
  exit 1
fi

echo "test-wheel: installing into a fresh venv"
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q --disable-pip-version-check --no-index --no-deps "$wheel"
(cd "$work/empty" && "$work/venv/bin/python" "$root/tests/smoke/wheel_smoke.py")
echo "test-wheel: $(basename "$wheel") passes"

#!/usr/bin/env bash
# A wheel of scripts/wheel.sh or scripts/wheel-arm.sh as a user gets it:
#
#   scripts/test-wheel.sh [x86_64|armv7l|aarch64]   default x86_64
#
# auditwheel must call it manylinux_2_28 or older for its architecture, its
# module must be built for that architecture and export only its init
# function, and installed into a fresh virtual environment it must pass a
# short pty and clipboard smoke test (tests/smoke/wheel_smoke.py). An ARM
# wheel goes into a fresh environment of Debian's CPython 3.13 for its
# architecture (scripts/arm-python.sh), installed by pip for that
# interpreter's tags, and the smoke test runs there under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-x86_64}
case $arch in
  x86_64) elf="ELF64 Advanced Micro Devices X86-64" ;;
  armv7l) elf="ELF32 ARM" debian=armhf ;;
  aarch64) elf="ELF64 AArch64" debian=arm64 ;;
  *) echo "test-wheel: no architecture $arch (x86_64, armv7l or aarch64)" >&2; exit 2 ;;
esac
extra=(xvfb xauth xclip binutils)
[ "$arch" = x86_64 ] || extra+=(qemu-user-static)
scripts/setup.sh wheel "${extra[@]}"
root=$PWD
python="$root/.venv/bin/python"

wheels=(dist/kova_prompt-*manylinux_*_"$arch".whl)
if [ ! -f "${wheels[0]}" ] || [ ${#wheels[@]} -ne 1 ]; then
  echo "test-wheel: want one $arch wheel in dist/ (make wheels), found: ${wheels[*]}" >&2
  exit 1
fi
wheel="$root/${wheels[0]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-wheel.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tag auditwheel derives from the module's symbols, not the file name.
"$python" -m auditwheel show "$wheel" | tee "$work/show.txt"
"$python" - "$work/show.txt" "$wheel" "$arch" <<'PY'
import re, sys
show, wheel, arch = " ".join(open(sys.argv[1]).read().split()), sys.argv[2], sys.argv[3]
found = re.search(rf'consistent with the following platform tag: "manylinux_2_(\d+)_{arch}"', show)
if not found or int(found.group(1)) > 28:
    sys.exit(f"test-wheel: auditwheel does not find the wheel manylinux_2_28_{arch} or older: {show}")
if f"manylinux_2_{found.group(1)}_{arch}" not in wheel:
    sys.exit(f"test-wheel: the file name does not carry manylinux_2_{found.group(1)}_{arch}")
PY

mkdir "$work/unpacked" "$work/empty"
"$python" -m zipfile -e "$wheel" "$work/unpacked"
module=$(find "$work/unpacked" -maxdepth 1 -name '_kova_prompt.*.so')
# readelf reads every architecture's ELF files.
header=$(readelf -h "$module" | awk -F: '$1 ~ /Class|Machine/ { gsub(/^ +/, "", $2); printf "%s ", $2 }')
if [ "${header% }" != "$elf" ]; then
  echo "test-wheel: $(basename "$module") is ${header% }, not $elf" >&2
  exit 1
fi
exported=$(readelf --dyn-syms -W "$module" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" { print $8 }' | sed 's/@.*//' | sort -u)
if [ "$exported" != "PyInit__kova_prompt" ]; then
  echo "test-wheel: the module exports more than its init function:" >&2
  echo "$exported" | head -20 >&2
  exit 1
fi

echo "test-wheel: installing into a fresh $arch venv"
if [ "$arch" = x86_64 ]; then
  "$python" -m venv "$work/venv"
  "$work/venv/bin/python" -m pip install -q --disable-pip-version-check --no-index --no-deps "$wheel"
else
  scripts/arm-python.sh --arch "$debian" --bare-venv "$work/venv"
  "$python" -m pip install -q --disable-pip-version-check --no-index --no-deps \
    --target "$work/venv/lib/python3.13/site-packages" \
    --platform "manylinux_2_17_$arch" --only-binary=:all: --python-version 3.13 --implementation cp --abi cp313 \
    "$wheel"
fi
(cd "$work/empty" && "$work/venv/bin/python" "$root/tests/smoke/wheel_smoke.py")
echo "test-wheel: $(basename "$wheel") passes"

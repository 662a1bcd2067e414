#!/usr/bin/env bash
# The package as a user gets it. From a clean copy of the tree (what git
# tracks plus new files it does not ignore), builds a wheel with `pip wheel .`
# and a source distribution with `python -m build --sdist`, each with pip's
# isolated build environment; installs each into a fresh virtual environment,
# imports the module there and calls a getter; checks that the wheel carries
# the type stubs and that mypy, in the wheel's environment, finds them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
root=$PWD
python="$root/.venv/bin/python"

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "test-package: this needs a git checkout, to copy the tree as a clone would have it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/dist" "$work/empty"

git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  # a file deleted in the work tree but still in the index is not copied
  [ -e "$f" ] && printf '%s\0' "$f"
done | xargs -0 cp --parents -t "$work/src"

echo "test-package: building the wheel and the sdist"
(cd "$work/src" && "$python" -m pip wheel -q --disable-pip-version-check --no-deps -w "$work/dist" .)
(cd "$work/src" && "$python" -m build -q --sdist --outdir "$work/dist" .)
wheel=$(find "$work/dist" -name 'kova_prompt-*.whl')
sdist=$(find "$work/dist" -name 'kova_prompt-*.tar.gz')

"$python" - "$wheel" "$sdist" <<'PY'
import sys, tarfile, zipfile

wheel, sdist = sys.argv[1:]
names = set(zipfile.ZipFile(wheel).namelist())
want = {"_kova_prompt-stubs/__init__.pyi", "_kova_prompt-stubs/clipboard.pyi", "_kova_prompt-stubs/input.pyi",
        "kova_prompt-0.1.0.dist-info/licenses/LICENSE"}
missing = want - names
if missing or not any(n.startswith("_kova_prompt.cpython-313-") and n.endswith(".so") for n in names):
    sys.exit(f"test-package: the wheel lacks {sorted(missing) or 'the extension module'}: {sorted(names)}")
members = {m.split("/", 1)[1] for m in tarfile.open(sdist).getnames() if "/" in m}
missing = {"LICENSE", "pyproject.toml", "module/module.cpp", "stubs/_kova_prompt-stubs/input.pyi"} - members
if missing:
    sys.exit(f"test-package: the sdist lacks {sorted(missing)}")
PY

# Run from an empty directory, so that nothing of the source tree is importable.
check_import='
from _kova_prompt import clipboard, input as kin
assert kin.get_timeout_sentinel() == "KOVA_TIMEOUT_ERROR", kin.get_timeout_sentinel()
assert callable(clipboard.set_text)
'

echo "test-package: installing the wheel into a fresh venv"
"$python" -m venv "$work/wheel-venv"
"$work/wheel-venv/bin/python" -m pip install -q --disable-pip-version-check "$wheel" mypy
(cd "$work/empty" && "$work/wheel-venv/bin/python" -c "$check_import")
(cd "$work/empty" && "$work/wheel-venv/bin/python" -m mypy --strict --no-incremental \
  "$work"/src/examples/*.py "$work/src/tests/python/typecheck/every_function.py")

echo "test-package: installing the sdist into a fresh venv"
"$python" -m venv "$work/sdist-venv"
"$work/sdist-venv/bin/python" -m pip install -q --disable-pip-version-check "$sdist"
(cd "$work/empty" && "$work/sdist-venv/bin/python" -c "$check_import")

echo "test-package: wheel and sdist install, import and type-check"

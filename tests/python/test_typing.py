"""The type stubs: installed beside the module, true to it, and usable by mypy."""

import ast
import pathlib
import subprocess
import sys
import sysconfig

import pytest

import _kova_prompt

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCE_STUBS = ROOT / "stubs" / "_kova_prompt-stubs"
INSTALLED_STUBS = pathlib.Path(sysconfig.get_paths()["purelib"]) / "_kova_prompt-stubs"


def parse(path):
    return ast.parse(path.read_text(), filename=str(path))


# The stubs type what the module takes, which is more than the binding
# library's rendered signatures say: bytes for a text.
WIDER_IN_THE_STUBS = {
    "str | bytes": "str",
}


def rendered_signature(fn):
    """The stub's def as the binding library writes it on the first line of __doc__."""
    args = fn.args.args
    defaults = [None] * (len(args) - len(fn.args.defaults)) + fn.args.defaults
    annotations = [ast.unparse(a.annotation) for a in args]
    params = [f"{a.arg}: {WIDER_IN_THE_STUBS.get(t, t)}" + (f" = {ast.unparse(d)}" if d else "")
              for a, t, d in zip(args, annotations, defaults)]
    return f"{fn.name}({', '.join(params)}) -> {ast.unparse(fn.returns)}"


def rendered_signature_with_keywords(fn):
    """rendered_signature, with the keyword-only parameters after a "*"."""
    head, _, tail = rendered_signature(fn).rpartition(") -> ")
    # the stubs name the module's own class as the module does, unqualified
    keywords = [f"{a.arg}: {ast.unparse(a.annotation)}".replace("[[KeyPress]", "[[_kova_prompt.input.KeyPress]")
                + (f" = {ast.unparse(d)}" if d else "")
                for a, d in zip(fn.args.kwonlyargs, fn.args.kw_defaults)]
    if keywords:
        head += ("" if head.endswith("(") else ", ") + ", ".join(["*", *keywords])
    return f"{head}) -> {tail}"


def test_the_installed_stubs_are_the_source_ones():
    names = sorted(p.name for p in SOURCE_STUBS.iterdir())
    assert names == ["__init__.pyi", "clipboard.pyi", "input.pyi"]
    for name in names:
        installed = INSTALLED_STUBS / name
        assert installed.exists(), f"{installed} is missing: rebuild with scripts/build.sh"
        assert installed.read_text() == (SOURCE_STUBS / name).read_text(), f"{installed} is stale"


def test_package_stub_names_both_submodules():
    tree = parse(SOURCE_STUBS / "__init__.pyi")
    assert ast.get_docstring(tree) == _kova_prompt.__doc__
    exported = {alias.asname for node in tree.body if isinstance(node, ast.ImportFrom) for alias in node.names}
    assert exported == {"clipboard", "input"}


@pytest.mark.parametrize("name", ["clipboard", "input"])
def test_stub_matches_the_module(name):
    module = getattr(_kova_prompt, name)
    tree = parse(SOURCE_STUBS / f"{name}.pyi")
    assert ast.get_docstring(tree) == module.__doc__
    defs = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    awaitables = {node.name: node for node in tree.body if isinstance(node, ast.AsyncFunctionDef)}
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    assert sorted([*defs, *awaitables, *classes]) == sorted(n for n in vars(module) if not n.startswith("_"))
    for fn_name, node in defs.items():
        signature, blank, doc = getattr(module, fn_name).__doc__.split("\n", 2)
        assert (rendered_signature_with_keywords(node), blank) == (signature, "")
        assert ast.get_docstring(node) == doc.rstrip("\n"), fn_name
    # an async form takes what its editor function takes, and gives what it gives once awaited
    for fn_name, node in awaitables.items():
        editor = fn_name.removesuffix("_async")
        signature = getattr(module, editor).__doc__.split("\n", 1)[0]
        assert rendered_signature_with_keywords(node) == signature.replace(editor, fn_name, 1)
        assert ast.get_docstring(node) == getattr(module, fn_name).__doc__.split("\n", 2)[2].rstrip("\n"), fn_name
    for class_name, node in classes.items():
        cls = getattr(module, class_name)
        assert ast.get_docstring(node) == cls.__doc__
        members = {m.name: m for m in node.body if isinstance(m, ast.FunctionDef)}
        assert sorted(members) == sorted(n for n in vars(cls) if not n.startswith("_"))
        for member_name, member in members.items():
            assert ast.get_docstring(member) == getattr(cls, member_name).__doc__.split("\n", 2)[-1].rstrip("\n") \
                or ast.get_docstring(member) == getattr(cls, member_name).__doc__, member_name


def test_mypy_strict_over_the_examples_and_every_function(tmp_path):
    # Run from an empty directory so that only the installed stubs can answer
    # for the module.
    files = sorted((ROOT / "examples").glob("*.py")) + [ROOT / "tests/python/typecheck/every_function.py"]
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), *map(str, files)],
        cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"no issues found in {len(files)} source files" in done.stdout

"""What Python sees of the module: objects, signatures, conversions, import."""

import glob
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from needs import missing

import _kova_prompt
from _kova_prompt import clipboard as kclip
from _kova_prompt import input as kin

SUPPORTS_INT = "typing.SupportsInt | typing.SupportsIndex"
HISTORY = ("*, history: collections.abc.Iterable[str] | None = None,"
           " completions: collections.abc.Iterable[str | tuple[str, str]]"
           " | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]] | None = None,"
           " images: collections.abc.Callable[[bytes, str], str] | None = None,"
           f" history_file: os.PathLike | str | bytes | None = None, history_size: {SUPPORTS_INT} = 10000,"
           " completion_match: str = 'prefix', complete_while_typing: bool = False"
           ", keys: collections.abc.Mapping[str, str | collections.abc.Callable[[_kova_prompt.input.KeyPress], object]]"
           " | None = None, placeholder: str = '', status: str = ''")
HISTORY_DOC = ("\nhistory: earlier entries (any iterable of str, oldest first) that Up/Down and Page Up/Down step"
               " through and Ctrl+R searches.\nhistory_file: a file (a path) whose entries follow history's; a submitted"
               " text is added to it. history_size: how many of its newest entries it keeps (default 10000)."
               "\ncompletions: Tab's words (any iterable of str or of (text, description)"
               " pairs), or a callable (text, cursor) -> such an iterable, whose words replace the word before the"
               " cursor; a description is shown dimmed beside its word in the menu, never inserted. A callable is called"
               " on a thread of its own: typing and Ctrl+C never wait for it.\ncompletion_match:"
               " how a list's words match the word before the cursor: \"prefix\" (its head), \"substring\" (a part of"
               " it) or \"fuzzy\" (its letters in order), the best matches first; case is ignored in the last two unless"
               " the word typed has a capital.\ncomplete_while_typing: the menu opens by itself as a word with candidates"
               " is typed, nothing selected (Enter submits the text as typed; Tab or Down selects).\nimages: a"
               " callable (data, mime) -> str called when Ctrl+V or /clip finds an image and no text on the"
               " clipboard; the str it returns stands in the text for the image, as one unit."
               '\nkeys: a mapping from key names ("escape", "ctrl-d", "f5") to action names ("submit", "newline") or'
               " to callables given a KeyPress.\nplaceholder: shown dimmed while the text is empty. status: rows below"
               " the text; set_status changes them.\nThe KeyboardInterrupt of Ctrl+C has the text as it was in its"
               " attribute text; end_call(value) makes the call return value.")

DOCS = {
    kclip.set_text: ("set_text(text: str, warn_tty: bool = True, debug: bool = False) -> bool",
                     "Set text to system clipboard"),
    kclip.get_text: ("get_text(warn_tty: bool = True, debug: bool = False) -> str",
                     "Get text from system clipboard"),
    kclip.get_types: ("get_types(debug: bool = False) -> list[str]",
                      "MIME types the clipboard offers; empty where the clipboard tool cannot say"),
    kclip.get_image: ("get_image(debug: bool = False) -> tuple[bytes, str] | None",
                      "Get the clipboard's image as (data, mime): \"image/png\" where offered, else another image type"
                      " offered;\nNone when the clipboard holds no image"),
    kin.multiline_input: (
        f"multiline_input(prompt: str, timeout_ms: {SUPPORTS_INT} = 0, {HISTORY}) -> str",
        "Get multiline input from user with the given prompt.\n"
        "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
        "Ctrl+C raises KeyboardInterrupt." + HISTORY_DOC),
    kin.multiline_edit: (
        f"multiline_edit(prompt: str, initial: str, enter_newline: bool = True, timeout_ms: {SUPPORTS_INT} = 0,"
        f" {HISTORY}) -> str | None",
        "Edit existing text with multiline input.\n"
        "Ctrl+A returns get_editing_aborted_sentinel() to abort editing.\n"
        "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
        "Ctrl+C raises KeyboardInterrupt." + HISTORY_DOC),
    kin.multiline_input_autoreturn: (
        f"multiline_input_autoreturn(prompt: str, options: collections.abc.Iterable[str], timeout_ms: {SUPPORTS_INT}"
        f" = 0, {HISTORY}) -> str",
        "Get multiline input with auto-return on matching options.\n"
        "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
        "Ctrl+C raises KeyboardInterrupt." + HISTORY_DOC),
    kin.print_above: (
        "print_above(text: str) -> None",
        "Print text above the editor's block, from any thread, at any time.\n"
        "While an editing call runs, the block is taken off, the text written and the block drawn again below it;\n"
        "text without a final line feed is shown at once and continued by the next call.\n"
        'Otherwise the text is written to standard output as print(text, end="") would.'),
    kin.set_status: (
        "set_status(text: str) -> None",
        'Shows text on rows of its own below the running call\'s text, from any thread; "" takes them off.\n'
        "Without a running call it does nothing."),
    kin.set_prompt: (
        "set_prompt(text: str) -> None",
        "Changes the running call's prompt, from any thread. Without a running call it does nothing."),
    kin.end_call: (
        "end_call(value: object = None) -> None",
        "Ends the running call at once, from any thread, the block left as after Enter; the call returns value.\n"
        "Without a running call it does nothing."),
    **{getattr(kin, f"{name}_async"): (
        f"{name}_async(*args, **kwargs) -> object",
        f"The awaitable form of {name}, with the same parameters, for asyncio: the loop runs on meanwhile.\n"
        "Cancelling the awaiting task ends the call at once, the terminal restored; Ctrl+C raises KeyboardInterrupt"
        " (with its text) from the await.")
       for name in ("multiline_input", "multiline_edit", "multiline_input_autoreturn")},
    kin.get_timeout_sentinel: (
        "get_timeout_sentinel() -> str",
        'Returns the sentinel string used to indicate an input timeout ("KOVA_TIMEOUT_ERROR").'),
    kin.get_editing_aborted_sentinel: (
        "get_editing_aborted_sentinel() -> str",
        'Returns the sentinel string used to indicate editing was aborted with Ctrl+A ("EDITING_ABORTED").'),
    kin.get_help_multiline_input: ("get_help_multiline_input() -> str", "Returns help text for multiline_input mode."),
    kin.get_help_multiline_edit: ("get_help_multiline_edit() -> str", "Returns help text for multiline_edit mode."),
    kin.get_help_multiline_input_autoreturn: (
        "get_help_multiline_input_autoreturn() -> str", "Returns help text for multiline_input_autoreturn mode."),
}

HELP_FIRST = "Ctrl+V or /clip: paste | Ctrl+N: newline | Ctrl+W/U/K: delete word/to-start/to-end\n"


def test_module_objects():
    assert _kova_prompt.__doc__ == "KOVA Prompt - Input and Clipboard Python Bindings (Native Extension)"
    assert {n for n in vars(_kova_prompt) if not n.startswith("__")} == {"clipboard", "input"}
    assert (kclip.__name__, kclip.__doc__) == ("_kova_prompt.clipboard", "Clipboard operations")
    assert (kin.__name__, kin.__doc__) == ("_kova_prompt.input", "Multiline input operations")
    assert sys.modules["_kova_prompt.input"] is kin
    assert kin.__file__ == _kova_prompt.__file__
    assert {n for n in vars(kclip) if not n.startswith("__")} == {"set_text", "get_text", "get_types", "get_image"}
    assert {n for n in vars(kin) if not n.startswith("__")} == {
        "multiline_input", "multiline_edit", "multiline_input_autoreturn", "get_timeout_sentinel",
        "get_editing_aborted_sentinel", "get_help_multiline_input", "get_help_multiline_edit",
        "get_help_multiline_input_autoreturn", "print_above", "set_status", "set_prompt", "end_call", "KeyPress",
        "multiline_input_async", "multiline_edit_async", "multiline_input_autoreturn_async"}


@pytest.mark.parametrize("fn", DOCS, ids=lambda f: f.__name__)
def test_function_docs(fn):
    signature, doc = DOCS[fn]
    assert fn.__doc__ == signature + "\n\n" + doc + "\n"
    assert fn.__module__ in ("_kova_prompt.input", "_kova_prompt.clipboard")
    assert signature.startswith(fn.__name__ + "(")


def test_constant_texts():
    assert kin.get_timeout_sentinel() == "KOVA_TIMEOUT_ERROR"
    assert kin.get_editing_aborted_sentinel() == "EDITING_ABORTED"
    assert kin.get_help_multiline_input() == HELP_FIRST + "Ctrl+Up/Down: buffer start/end | Enter or Ctrl+D: submit"
    assert kin.get_help_multiline_edit() == (
        HELP_FIRST + "Ctrl+Up/Down: buffer start/end | Ctrl+A: cancel | Ctrl+D: submit")
    assert kin.get_help_multiline_input_autoreturn() == (
        HELP_FIRST + "Ctrl+Up/Down: buffer start/end | Enter or Ctrl+D: submit (auto-submits on match)")
    # a new object every call
    assert kin.get_timeout_sentinel() is not kin.get_timeout_sentinel()


# -- argument conversion -------------------------------------------------------------
#
# Run in a child whose standard input is /dev/null and whose PATH is empty: an
# argument list that converts reaches the editor, which stops at once with
# "stdin is not a TTY" (or the clipboard, which finds no tool), while one that
# does not convert raises TypeError before anything runs.

CONVERSION_CASES = {
    # editor text parameters
    "prompt-str": 'kin.multiline_input("p")',
    "prompt-str-subclass": 'kin.multiline_input(type("S", (str,), {})("p"))',
    "prompt-bytes": 'kin.multiline_input(b"\\xff")',
    "prompt-bytearray": 'kin.multiline_input(bytearray(b"p"))',
    "prompt-surrogate": 'kin.multiline_input("\\ud800")',
    "prompt-none": "kin.multiline_input(None)",
    "prompt-int": "kin.multiline_input(1)",
    "prompt-missing": "kin.multiline_input()",
    "initial-missing": 'kin.multiline_edit("p")',
    "initial-bytes": 'kin.multiline_edit("p", b"x")',
    "unknown-keyword": 'kin.multiline_input("p", timeout=1)',
    "too-many": 'kin.multiline_input("p", 1, 2)',
    "all-keywords": 'kin.multiline_edit(timeout_ms=1, enter_newline=False, initial="", prompt="p")',
    # timeout_ms
    "timeout-int-max": 'kin.multiline_input("p", 2**31 - 1)',
    "timeout-int-min": 'kin.multiline_input("p", -2**31)',
    "timeout-too-big": 'kin.multiline_input("p", 2**31)',
    "timeout-too-small": 'kin.multiline_input("p", -2**31 - 1)',
    "timeout-float": 'kin.multiline_input("p", 1.5)',
    "timeout-float-subclass": 'kin.multiline_input("p", type("F", (float,), {})(1.0))',
    "timeout-bool": 'kin.multiline_input("p", True)',
    "timeout-index": 'kin.multiline_input("p", type("I", (), {"__index__": lambda s: 5})())',
    "timeout-int-method": 'kin.multiline_input("p", type("J", (), {"__int__": lambda s: 5})())',
    "timeout-str": 'kin.multiline_input("p", "5")',
    "timeout-index-raises": 'kin.multiline_input("p", type("I", (), {"__index__": lambda s: 1 // 0})())',
    "timeout-int-method-raises": 'kin.multiline_input("p", type("J", (), {"__int__": lambda s: {}["k"]})())',
    "timeout-index-too-big": 'kin.multiline_input("p", type("I", (), {"__index__": lambda s: 2**31})())',
    "timeout-none": 'kin.multiline_input("p", None)',
    # enter_newline
    "newline-0": 'kin.multiline_edit("p", "", 0)',
    "newline-none": 'kin.multiline_edit("p", "", None)',
    "newline-2": 'kin.multiline_edit("p", "", 2)',
    "newline-float": 'kin.multiline_edit("p", "", 0.5)',
    "newline-str": 'kin.multiline_edit("p", "", "x")',
    "newline-list": 'kin.multiline_edit("p", "", [])',
    # options
    "options-list": 'kin.multiline_input_autoreturn("p", ["a", b"b", bytearray(b"c")])',
    "options-tuple": 'kin.multiline_input_autoreturn("p", ("a",))',
    "options-set": 'kin.multiline_input_autoreturn("p", {"a"})',
    "options-frozenset": 'kin.multiline_input_autoreturn("p", frozenset({"a"}))',
    "options-generator": 'kin.multiline_input_autoreturn("p", (x for x in "ab"))',
    "options-dict-keys": 'kin.multiline_input_autoreturn("p", {"a": 1}.keys())',
    "options-map": 'kin.multiline_input_autoreturn("p", map(str, range(2)))',
    "options-iterator": 'kin.multiline_input_autoreturn("p", iter(["a", "b"]))',
    "options-filter": 'kin.multiline_input_autoreturn("p", filter(None, ["a", ""]))',
    "options-chain": 'kin.multiline_input_autoreturn("p", __import__("itertools").chain(["a"], ["b"]))',
    "options-zip": 'kin.multiline_input_autoreturn("p", ("".join(p) for p in zip("ab", "cd")))',
    "options-class-with-iter": 'kin.multiline_input_autoreturn("p", type("T", (), {"__iter__": lambda s: iter("ab")})())',
    "options-surrogate": 'kin.multiline_input_autoreturn("p", ["a", "caf\\udce9"])',
    "options-str": 'kin.multiline_input_autoreturn("p", "ab")',
    "options-bytes": 'kin.multiline_input_autoreturn("p", b"ab")',
    "options-non-text": 'kin.multiline_input_autoreturn("p", ["a", 1])',
    "options-none": 'kin.multiline_input_autoreturn("p", None)',
    # history: keyword-only, any iterable of texts, read before the editor starts
    "history-list": 'kin.multiline_input("p", history=["a", b"b"])',
    "history-generator": 'kin.multiline_edit("p", "", history=(x for x in "ab"))',
    "history-dict-keys": 'kin.multiline_input_autoreturn("p", ["a"], history={"a": 1}.keys())',
    "history-none": 'kin.multiline_input("p", history=None)',
    "history-positional": 'kin.multiline_input("p", 0, ["a"])',
    "history-str": 'kin.multiline_input("p", history="ab")',
    "history-non-text": 'kin.multiline_edit("p", "", history=["a", 1])',
    "history-not-iterable": 'kin.multiline_input("p", history=5)',
    "history-iterator": 'kin.multiline_input("p", history=iter(["a", "b"]))',
    "history-iterator-raises": 'kin.multiline_input("p", history=(1 // 0 for _ in "a"))',
    # completions: keyword-only, words read before the editor starts, or a callable
    "completions-list": 'kin.multiline_input("p", completions=["a", b"b"])',
    "completions-generator": 'kin.multiline_edit("p", "", completions=(x for x in "ab"))',
    "completions-callable": 'kin.multiline_input_autoreturn("p", ["a"], completions=lambda text, cursor: [])',
    "completions-none": 'kin.multiline_input("p", completions=None)',
    "completions-positional": 'kin.multiline_input("p", 0, None, ["a"])',
    "completions-str": 'kin.multiline_input("p", completions="ab")',
    "completions-non-text": 'kin.multiline_edit("p", "", completions=["a", 1])',
    "completions-pairs": 'kin.multiline_input("p", completions=[("/a", "the first"), "/b", (b"/c", "")])',
    "completions-triple": 'kin.multiline_input("p", completions=[("/a", "the first", "more")])',
    "completions-pair-non-text": 'kin.multiline_input("p", completions=[("/a", 1)])',
    "completion-match-fuzzy": 'kin.multiline_input("p", completions=["/a"], completion_match="fuzzy")',
    "completion-match-unknown": 'kin.multiline_edit("p", "", completions=["/a"], completion_match="regex")',
    "completion-match-callable": 'kin.multiline_input("p", completions=print, completion_match="substring")',
    "complete-while-typing": 'kin.multiline_edit("p", "", completions=print, complete_while_typing=True)',
    "complete-while-typing-positional": 'kin.multiline_input("p", 0, None, None, None, "prefix", True)',
    "completions-not-iterable": 'kin.multiline_input("p", completions=5)',
    "images-callable": 'kin.multiline_edit("p", "", images=lambda data, mime: "[Image]")',
    "images-none": 'kin.multiline_input_autoreturn("p", ["a"], images=None)',
    "images-not-callable": 'kin.multiline_input("p", images="[Image]")',
    "images-positional": 'kin.multiline_input("p", 0, None, None, print)',
    # clipboard
    "set-text-str": 'kclip.set_text("x")',
    "set-text-bytes": 'kclip.set_text(b"x", False)',
    "set-text-bytearray": 'kclip.set_text(bytearray(b"x"), warn_tty=False, debug=False)',
    "set-text-missing": "kclip.set_text()",
    "set-text-int": "kclip.set_text(1)",
    "get-text-debug-only": "kclip.get_text(debug=False)",
    "get-text-flag-str": 'kclip.get_text("yes")',
}

NOT_A_TTY = "RuntimeError: stdin is not a TTY: Inappropriate ioctl for device"

CONVERSION_WANT = {
    "prompt-str": NOT_A_TTY,
    "prompt-str-subclass": NOT_A_TTY,
    "prompt-bytes": NOT_A_TTY,
    "prompt-bytearray": NOT_A_TTY,
    "prompt-surrogate": "TypeError",
    "prompt-none": "TypeError",
    "prompt-int": "TypeError",
    "prompt-missing": "TypeError",
    "initial-missing": "TypeError",
    "initial-bytes": NOT_A_TTY,
    "unknown-keyword": "TypeError",
    "too-many": "TypeError",
    "all-keywords": NOT_A_TTY,
    "timeout-int-max": NOT_A_TTY,
    "timeout-int-min": NOT_A_TTY,
    "timeout-too-big": "TypeError",
    "timeout-too-small": "TypeError",
    "timeout-float": "TypeError",
    "timeout-float-subclass": "TypeError",
    "timeout-bool": NOT_A_TTY,
    "timeout-index": NOT_A_TTY,
    "timeout-int-method": NOT_A_TTY,
    "timeout-str": "TypeError",
    "timeout-index-raises": "ZeroDivisionError: integer division or modulo by zero",
    "timeout-int-method-raises": "KeyError: 'k'",
    "timeout-index-too-big": "TypeError",
    "timeout-none": "TypeError",
    "newline-0": NOT_A_TTY,
    "newline-none": NOT_A_TTY,
    "newline-2": NOT_A_TTY,
    "newline-float": NOT_A_TTY,
    "newline-str": "TypeError",
    "newline-list": "TypeError",
    "options-list": NOT_A_TTY,
    "options-tuple": NOT_A_TTY,
    "options-set": NOT_A_TTY,
    "options-frozenset": NOT_A_TTY,
    "options-generator": NOT_A_TTY,
    "options-dict-keys": NOT_A_TTY,
    "options-map": NOT_A_TTY,
    "options-iterator": NOT_A_TTY,
    "options-filter": NOT_A_TTY,
    "options-chain": NOT_A_TTY,
    "options-zip": NOT_A_TTY,
    "options-class-with-iter": NOT_A_TTY,
    "options-surrogate": "ValueError: options entry 1 'caf\\udce9' is not valid UTF-8: lone surrogate U+DCE9 at index 3",
    "options-str": "other: options must be an iterable of str, not a single text",
    "options-bytes": "other: options must be an iterable of str, not a single text",
    "options-non-text": "other: options entries must be str, not int",
    "options-none": "TypeError",
    "history-list": NOT_A_TTY,
    "history-generator": NOT_A_TTY,
    "history-dict-keys": NOT_A_TTY,
    "history-none": NOT_A_TTY,
    "history-positional": "TypeError",
    "history-str": "other: history must be an iterable of str, not a single text",
    "history-non-text": "other: history entries must be str, not int",
    "history-not-iterable": "TypeError",
    "history-iterator": NOT_A_TTY,
    "history-iterator-raises": "ZeroDivisionError: integer division or modulo by zero",
    "completions-list": NOT_A_TTY,
    "completions-generator": NOT_A_TTY,
    "completions-callable": NOT_A_TTY,
    "completions-none": NOT_A_TTY,
    "completions-positional": "TypeError",
    "completions-str": "other: completions must be an iterable of str, not a single text",
    "completions-non-text": "other: completions must be str, not int",
    "completions-pairs": NOT_A_TTY,
    "completions-triple": "other: completions must be str or (text, description) pairs, not a tuple of 3",
    "completions-pair-non-text": "other: completions must be str, not int",
    "completion-match-fuzzy": NOT_A_TTY,
    "completion-match-unknown": "ValueError: completion_match must be \"prefix\", \"substring\" or \"fuzzy\", not 'regex'",
    "completion-match-callable": "ValueError: completion_match applies to a list of words, not to a callable",
    "complete-while-typing": NOT_A_TTY,
    "complete-while-typing-positional": "TypeError",
    "completions-not-iterable": "other: completions must be an iterable of str or a callable, not int",
    "images-callable": NOT_A_TTY,
    "images-none": NOT_A_TTY,
    "images-not-callable": "TypeError",
    "images-positional": "TypeError",
    "set-text-str": "value: False",
    "set-text-bytes": "value: False",
    "set-text-bytearray": "value: False",
    "set-text-missing": "TypeError",
    "set-text-int": "TypeError",
    "get-text-debug-only": "value: ''",
    "get-text-flag-str": "TypeError",
}


def run_child(script, **kwargs):
    env = dict(os.environ, PATH="")
    env.pop("TMUX", None)
    # no terminal at all: set_text would otherwise write to the one the tests run in
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=60, start_new_session=True, **kwargs)


@pytest.fixture(scope="module")
def conversions():
    script = """
        import json
        from _kova_prompt import clipboard as kclip, input as kin
        cases = json.loads(%r)
        out = {}
        for name, call in cases.items():
            try:
                out[name] = "value: " + repr(eval(call))
            except TypeError as e:
                out[name] = "TypeError" if "incompatible function arguments" in str(e) else "other: " + str(e)
            except Exception as e:
                out[name] = type(e).__name__ + ": " + str(e)
        print(json.dumps(out))
    """ % json.dumps(CONVERSION_CASES)
    done = run_child(script)
    assert done.returncode == 0, done.stderr.decode()
    return json.loads(done.stdout)


@pytest.mark.parametrize("name", CONVERSION_CASES)
def test_argument_conversion(conversions, name):
    assert conversions[name] == CONVERSION_WANT[name]


def test_type_error_message_names_the_signature():
    with pytest.raises(TypeError) as e:
        kin.multiline_input("p", 1.5)
    msg = str(e.value)
    assert msg.startswith("multiline_input(): incompatible function arguments. The following argument types are"
                          " supported:\n")
    assert f"1. (prompt: str, timeout_ms: {SUPPORTS_INT} = 0, {HISTORY}) -> str" in msg
    assert "Invoked with: 'p', 1.5" in msg


# -- import ------------------------------------------------------------------------------

def test_reimport_gives_the_same_module_and_functions():
    done = run_child("""
        import sys
        import _kova_prompt
        fn = _kova_prompt.input.multiline_edit
        del sys.modules["_kova_prompt"]
        import _kova_prompt as again
        import _kova_prompt.clipboard
        from _kova_prompt.input import multiline_edit
        assert again is _kova_prompt
        assert multiline_edit is fn
        assert _kova_prompt.clipboard is sys.modules["_kova_prompt.clipboard"]
        print("ok")
    """)
    assert done.stdout == b"ok\n", done.stderr.decode()


def python312():
    found = sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.12.*/bin/python3.12")))
    return found[-1] if found else shutil.which("python3.12")


def test_import_under_another_python_version_fails():
    python = python312()
    if python is None:
        missing("no Python 3.12 (python3.12 on PATH or under ~/.pyenv/versions)")
    script = """
        import importlib.util, sys
        spec = importlib.util.spec_from_file_location("_kova_prompt", %r)
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as e:
            print(str(e))
            print(sys.version)
    """ % _kova_prompt.__file__
    done = subprocess.run([python, "-c", textwrap.dedent(script)], capture_output=True, timeout=60)
    message, version = done.stdout.decode().splitlines()[:2]
    assert version.startswith("3.12")
    assert message == ("Python version mismatch: module was compiled for Python 3.13, but the interpreter version is"
                       f" incompatible: {version}.")


def test_the_module_exports_only_its_init_function():
    done = subprocess.run(["nm", "-D", "--defined-only", _kova_prompt.__file__], capture_output=True, text=True,
                          timeout=60, check=True)
    assert [line.split()[-1] for line in done.stdout.splitlines()] == ["PyInit__kova_prompt"]

"""Every function of the module, called as a user would, for the type checker.

Never run: mypy checks it against the installed stubs. `assert_type` pins each
result; each `type: ignore[code]` marks a call the stubs must reject (strict
mode reports an ignore that is not needed, so a stub that grew too lenient
fails the check as well).
"""

import asyncio
from typing import assert_type

import _kova_prompt
import _kova_prompt.clipboard
from _kova_prompt import clipboard
from _kova_prompt import input as kin


class Millis:
    def __index__(self) -> int:
        return 250


def every_function() -> None:
    assert_type(clipboard.set_text("hi"), bool)
    assert_type(clipboard.set_text("hi", False, True), bool)
    assert_type(_kova_prompt.clipboard.set_text(text="hi", warn_tty=False, debug=True), bool)
    assert_type(clipboard.get_text(), str)
    assert_type(clipboard.get_text(debug=True), str)
    assert_type(clipboard.get_types(), list[str])
    assert_type(clipboard.get_image(debug=True), tuple[bytes, str] | None)

    assert_type(kin.multiline_input("> "), str)
    assert_type(kin.multiline_input(prompt="> ", timeout_ms=1000), str)
    assert_type(kin.multiline_input("> ", Millis()), str)
    assert_type(kin.multiline_edit("> ", "text"), str | None)
    assert_type(kin.multiline_edit(prompt="> ", initial="text", enter_newline=False, timeout_ms=5), str | None)
    assert_type(kin.multiline_input_autoreturn("? ", ["y", "n"]), str)
    assert_type(kin.multiline_input_autoreturn(prompt="? ", options=("y", "n"), timeout_ms=10), str)
    assert_type(kin.multiline_input("> ", history=["older", "newer"]), str)
    assert_type(kin.multiline_edit("> ", "text", history=(line for line in ["a", "b"])), str | None)
    assert_type(kin.multiline_input_autoreturn("? ", ["y"], 0, history=None), str)
    assert_type(kin.multiline_input("> ", completions=["/help", "/model"]), str)
    assert_type(kin.multiline_edit("> ", "text", completions=lambda text, cursor: [text[:cursor]]), str | None)
    assert_type(kin.multiline_input_autoreturn("? ", ["y"], history=[], completions=None), str)
    assert_type(kin.multiline_input("> ", images=lambda data, mime: f"[Image #{len(data)}]"), str)
    assert_type(kin.multiline_edit("> ", "text", images=None), str | None)
    assert_type(kin.print_above("streamed text"), None)
    assert_type(kin.print_above(text=b"bytes\n"), None)

    def stop(press: kin.KeyPress) -> bool:
        assert_type(press.key, str)
        assert_type(press.text, str)
        assert_type(press.cursor, int)
        press.insert("text")
        press.submit()
        press.end(press.text)
        return True

    assert_type(kin.multiline_input("> ", keys={"escape": stop, "ctrl-d": "submit"}), str)
    assert_type(kin.multiline_edit("> ", "t", placeholder="Type", status="0 tokens", keys=None), str | None)
    assert_type(kin.set_status("streaming"), None)
    assert_type(kin.set_prompt(b"$ "), None)
    assert_type(kin.end_call(), None)
    assert_type(kin.end_call({"any": "value"}), None)


async def every_async_form() -> None:
    assert_type(await kin.multiline_input_async("> ", history=["a"], placeholder="Type"), str)
    assert_type(await kin.multiline_edit_async("> ", "text", keys={"f1": lambda press: press.submit()}), str | None)
    task = asyncio.create_task(kin.multiline_input_autoreturn_async("? ", ["y", "n"]))
    task.cancel()


def every_documented_form() -> None:
    """Texts as str or bytes; options as a list, tuple, set, frozenset,
    generator, dict keys or map."""
    assert_type(clipboard.set_text(b"bytes"), bool)
    assert_type(kin.multiline_input(b"> "), str)
    assert_type(kin.multiline_edit(b"> ", b"text"), str | None)
    assert_type(kin.multiline_edit("> ", b"text", enter_newline=False), str | None)
    answers = {"yes": 0, "no": 1}
    for options in (["y", "n"], ("y", "n"), {"y", "n"}, frozenset({"y", "n"}), (o for o in "yn"),
                    answers.keys(), map(str.lower, ["Y", "N"])):
        assert_type(kin.multiline_input_autoreturn(b"? ", options), str)

    for getter in (kin.get_timeout_sentinel, kin.get_editing_aborted_sentinel, kin.get_help_multiline_input,
                   kin.get_help_multiline_edit, kin.get_help_multiline_input_autoreturn):
        assert_type(getter(), str)
    assert_type(_kova_prompt.input.get_timeout_sentinel(), str)


def no_cursor(text: str) -> list[str]:
    return [text]


def rejected_calls() -> None:
    clipboard.set_text()  # type: ignore[call-arg]
    clipboard.set_text(None)  # type: ignore[arg-type]
    clipboard.get_image(warn_tty=False)  # type: ignore[call-arg]
    kin.multiline_input("> ", "1000")  # type: ignore[arg-type]
    kin.multiline_input("> ", timeout="1")  # type: ignore[call-arg]
    kin.multiline_edit("> ")  # type: ignore[call-arg]
    kin.multiline_input_autoreturn("? ", [1, 2])  # type: ignore[list-item]
    kin.get_timeout_sentinel(1)  # type: ignore[call-arg]
    kin.print_above(None)  # type: ignore[arg-type]
    kin.multiline_input("> ", 0, ["positional history"])  # type: ignore[call-arg]
    kin.multiline_input("> ", history=[1, 2])  # type: ignore[list-item]
    kin.multiline_input("> ", completions=[1, 2])  # type: ignore[list-item]
    kin.multiline_input("> ", completions=no_cursor)  # type: ignore[arg-type]
    kin.multiline_input("> ", images=no_cursor)  # type: ignore[arg-type]
    kin.multiline_input("> ", keys={"escape": 1})  # type: ignore[dict-item]
    kin.multiline_input("> ", placeholder=None)  # type: ignore[arg-type]
    text: str = kin.multiline_edit("> ", "")  # type: ignore[assignment]
    del text

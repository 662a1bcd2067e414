"""Text the user did not type byte by byte (an initial text, a paste) is shown,
never obeyed: its control sequences and C1 controls do not reach the terminal
as commands, and nothing it turns on outlives the editor's block."""

import pytest

from ptyharness import ESC, KEYS

# What such a text may hold, and what the terminal must never receive.
HOSTILE = (
    "hello " + ESC + "[41mred bg " + ESC + "[?25l hidden cursor " + ESC + "[2J" + ESC + "[6n"
    + ESC + "[H" + ESC + "[?1049h \u009b31m c1 " + ESC + "[1;4;31mbold red"
)
FORBIDDEN = [ESC + "[41m", ESC + "[?25l", ESC + "[2J", ESC + "[6n", ESC + "[H", ESC + "[?1049h", "\u009b",
             ESC + "[1;4;31m"]


def edit_then_print(spawn_pty, initial, keys, cols=120):
    # The line printed after the run stands for the shell's next prompt.
    script = f"""
        run(kin.multiline_edit, "> ", {initial!r})
        os.write(1, b"after")
    """
    child = spawn_pty(script, cols=cols)
    child.wait_for(lambda c: c.raw, what="the first frame")
    child.send(keys)
    result = child.report()
    child.wait_for(lambda c: "after" in c.text(), what="the line printed after the run")
    return child, result


def test_control_sequences_in_the_text_are_shown_not_sent(spawn_pty):
    child, result = edit_then_print(spawn_pty, HOSTILE, KEYS["ctrl_d"])
    assert result == {"value": HOSTILE, "attrs_restored": True}
    raw = bytes(child.raw).decode("utf-8", "replace")
    for sequence in FORBIDDEN:
        assert sequence not in raw, f"{sequence!r} reached the terminal"
    row = child.display()[0]
    assert row == ("> hello red bg ?[?25l hidden cursor ?[2J?[6n?[H?[?1049h ?31m c1 bold red")
    # the kept colours are shown: bold red, without the underline
    red = child.screen.buffer[0][row.index("bold red")]
    assert (red.fg, red.bold, red.underscore) == ("red", True, False)
    assert child.screen.buffer[0][row.index("red bg")].bg == "default"
    # the shell's line after the run starts with default attributes
    after_row = next(y for y, line in enumerate(child.display()) if line.startswith("after"))
    cell = child.screen.buffer[after_row][0]
    assert (cell.fg, cell.bg, cell.bold, cell.underscore, cell.reverse) == ("default", "default", False, False, False)
    assert not child.screen.cursor.hidden


def test_a_colour_left_on_is_closed_at_the_end_of_the_block(spawn_pty):
    child, _ = edit_then_print(spawn_pty, ESC + "[1;32mgreen", KEYS["ctrl_d"])
    # the kept sequence, then the close at the end of the row
    assert (ESC + "[1;32mgreen" + ESC + "[0m" + ESC + "[K").encode() in child.raw
    after_row = next(y for y, line in enumerate(child.display()) if line.startswith("after"))
    cell = child.screen.buffer[after_row][0]
    assert (cell.fg, cell.bold) == ("default", False)


def test_marks_count_as_columns_for_the_cursor(spawn_pty):
    # ESC [ 2 J shows as four columns: the cursor stands after them, and a
    # letter typed there lands before the rest of the text
    child, result = edit_then_print(spawn_pty, "a" + ESC + "[2Jb", KEYS["left"] + "X" + KEYS["ctrl_d"])
    assert result["value"] == "a" + ESC + "[2JXb"


@pytest.mark.parametrize("cols", [20])
def test_shown_sequences_wrap_like_text(spawn_pty, cols):
    text = "abcdefghijklmn" + ESC + "[2Jxyz"
    child, _ = edit_then_print(spawn_pty, text, KEYS["ctrl_d"], cols=cols)
    assert child.display()[:2] == ["> abcdefghijklmn?[2J", "xyz"]

"""One copy of the block and every earlier line after a resize, wherever the
block stands: tmux with the block near the top of its pane, rxvt-unicode
once its scrollback holds rows (it re-wraps then, and cuts before)."""

import json
import random
import sys
import time

import pytest

from ptyharness import TIME_SCALE
from test_live_terminal import finish, write_program
from xterminals import random_drag, wait

# one line that wraps over four rows at 80 columns
START = "START" + "".join(f" w{k:03d}" for k in range(60))
# and one over seven
LONGER = "START" + "".join(f" w{k:03d}" for k in range(100))


def earlier(count):
    return [f"earlier {k}" for k in range(count)]


def block_rows(rows):
    return [k for k, row in enumerate(rows) if row.startswith("> START")]


# -- tmux ---------------------------------------------------------------------------
#
# tmux keeps its pane's bottom row where it is when it re-wraps: a block that
# grows pushes the rows above it up, into its scrollback once they pass the
# top. With fewer rows above the block than it grows by, the block's own
# first rows go there too, out of any program's reach: the screen is then
# compared with a fresh run's, and the scrollback must still hold every
# earlier line once, in order.

def same_screen_as_fresh(term, above):
    """The pane shows what a fresh run shows, but for earlier lines that
    tmux pushed into its scrollback; the cursor in the same place."""
    def same():
        screen, fresh = term.screen("a"), term.screen("b")
        (xa, ya, _), (xb, yb, _) = term.cursor("a"), term.cursor("b")
        k = len(fresh) - len(screen)
        return 0 <= k <= above and screen == fresh[k:] and (xa, ya) == (xb, yb - k)
    return same


def start_near_the_top(term, tmp_path, above):
    program, report = write_program(tmp_path, text=START, before=earlier(above))
    term.start("a", [sys.executable, str(program)], 80, 24)
    term.wait_for(lambda: any("w059" in row for row in term.screen("a")), "the first frame")
    return report


def reference_at(term, tmp_path, above, cols):
    reference, _ = write_program(tmp_path, "reference.py", text=START, before=earlier(above))
    term.start("b", [sys.executable, str(reference)], cols, 24)
    term.wait_for(lambda: any("w059" in row for row in term.screen("b")), "the reference frame")


def one_block_and_every_earlier_line(term, above):
    assert [row for row in term.everything("a") if row.startswith("earlier")] == earlier(above)
    assert len(block_rows(term.screen("a"))) == 1


@pytest.mark.parametrize("above", range(0, 6))
@pytest.mark.parametrize("cols", [60, 40])
def test_tmux_one_resize_with_the_block_near_the_top(tmux_term, tmp_path, above, cols):
    report = start_near_the_top(tmux_term, tmp_path, above)
    tmux_term.resize("a", cols, 24)
    reference_at(tmux_term, tmp_path, above, cols)
    tmux_term.wait_for(same_screen_as_fresh(tmux_term, above),
                       f"the screen of a fresh run at {cols} columns, the cursor in the same place")
    one_block_and_every_earlier_line(tmux_term, above)
    finish(tmux_term, "a", report, START + "!")


@pytest.mark.parametrize("above", [1, 3, 5])
def test_tmux_drags_with_the_block_near_the_top(tmux_term, tmp_path, above):
    # widths only, 30-60 of them 10-30 ms apart, seeded: timing-dependent,
    # so three in a row
    report = start_near_the_top(tmux_term, tmp_path, above)
    rnd = random.Random(f"near the top {above}")
    for k, end in enumerate([60, 40, 72]):
        for _ in range(rnd.randint(30, 60)):
            tmux_term.resize("a", rnd.randint(40, 80), 24)
            time.sleep(rnd.randint(10, 30) / 1000)
        tmux_term.resize("a", end, 24)
        reference_at(tmux_term, tmp_path, above, end)
        tmux_term.wait_for(same_screen_as_fresh(tmux_term, above), f"the screen of a fresh run after drag {k + 1}")
        one_block_and_every_earlier_line(tmux_term, above)
        tmux_term.run("kill-session", "-t", "b")
    finish(tmux_term, "a", report, START + "!")


# -- rxvt-unicode -------------------------------------------------------------------
#
# 20 earlier lines in a window of 24 rows: a block of 4 rows fits below them
# and urxvt's scrollback stays empty, so it cuts the rows; one of 7 rows
# pushes 3 into the scrollback, and from then on urxvt re-wraps them.

def rows_of(window):
    return [row for row in window.everything() if row.strip()]


def wait_rows(window, want, tmp_path, what):
    deadline = time.monotonic() + 10
    while (got := rows_of(window)) != want:
        if time.monotonic() > deadline:
            window.screenshot(tmp_path / f"{what}.png")
            pytest.fail(f"{what}: urxvt holds\n" + "\n".join(got) + "\n\ninstead of\n" + "\n".join(want))
        time.sleep(0.3)


def urxvt_reference(x_terminal, tmp_path, text, cols):
    """The rows of a fresh run at cols columns, and its window's size in pixels."""
    reference, _ = write_program(tmp_path, "reference.py", text=text, before=earlier(20))
    fresh = x_terminal("urxvt", "ref", [sys.executable, str(reference)], cols, 24)
    wait(lambda: any("w059" in row for row in fresh.everything()), "the reference frame")
    want, size = rows_of(fresh), fresh.geometry()
    fresh.stop()
    return want, size


def finish_urxvt(window, report, text):
    window.type("!")
    window.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": text + "!", "attrs_restored": True}


@pytest.mark.terminals
@pytest.mark.parametrize("text", [START, LONGER], ids=["fits", "scrolls"])
@pytest.mark.parametrize("cols", [73, 60])
def test_urxvt_one_resize_after_twenty_lines(x_terminal, tmp_path, text, cols):
    want, end_size = urxvt_reference(x_terminal, tmp_path, text, cols)
    subject, report = write_program(tmp_path, "subject.py", text=text, before=earlier(20))
    a = x_terminal("urxvt", "a", [sys.executable, str(subject)], 80, 24)
    wait(lambda: any("w059" in row for row in a.everything()), "the first frame")
    a.drag([(end_size[0], a.geometry()[1], 0)])
    wait_rows(a, want, tmp_path, "after the resize")
    finish_urxvt(a, report, text)


@pytest.mark.terminals
def test_urxvt_drags_once_its_scrollback_holds_rows(x_terminal, tmp_path):
    # widths of 40-80 columns, 30-60 of them 10-30 ms apart, seeded; three
    # drags in a row, since what they meet is a matter of timing
    want, end_size = urxvt_reference(x_terminal, tmp_path, LONGER, 60)
    subject, report = write_program(tmp_path, "subject.py", text=LONGER, before=earlier(20))
    a = x_terminal("urxvt", "a", [sys.executable, str(subject)], 80, 24)
    wait(lambda: any("w059" in row for row in a.everything()), "the first frame")
    width, height = a.geometry()
    cell = (width - end_size[0]) // 20
    base = (end_size[0] - 60 * cell, height - 24)
    rnd = random.Random("urxvt scrolled")
    for k in range(3):
        a.drag(random_drag(rnd, (cell, 1), base, (40, 80), (24, 24), (end_size[0], height)))
        time.sleep(1)
        wait_rows(a, want, tmp_path, f"after drag {k + 1}")
    finish_urxvt(a, report, LONGER)


# -- real terminals: one resize with the block near the top ------------------------
#
# The block's line wraps over four rows at 80 columns; the window is made 60
# columns wide, then 40, by its pixels as a window manager would. After each
# resize the screen must show the block once, below what it shows of the
# earlier lines, and the scrollback and the screen must hold every earlier
# line once, in order. As in tmux, rows a terminal pushed into its
# scrollback when it re-wrapped are out of the program's reach.

BLOCK_NEAR_THE_TOP = ["xterm", "urxvt", "xfce4-terminal", "kitty", "alacritty"]
# each terminal's window in pixels at (cols, 24): measured once, on windows of its own
WINDOW_SIZES = {}


def window_size(x_terminal, program, cols):
    if (program, cols) not in WINDOW_SIZES:
        idle = x_terminal(program, f"size{cols}", [sys.executable, "-c", "import time; time.sleep(600)"], cols, 24)
        WINDOW_SIZES[program, cols] = idle.geometry()
        idle.stop()
    return WINDOW_SIZES[program, cols]


def one_block_below_the_earlier_lines(window, above, scrollback=True):
    """Why the window does not show that; "" where it does. The scrollback
    is read only when asked: a line lost or doubled stays so."""
    screen = [row for row in window.screen() if row.strip()]
    shown = [row for row in screen if row.startswith("earlier")]
    if screen[:len(shown)] != earlier(above)[above - len(shown):]:
        return "the screen's earlier lines are not the last ones, in order, above the rest", screen
    # a copy joins a row that wrapped with the next: the words are compared
    if " ".join(screen[len(shown):]).split() != ("> " + START).split():
        return "below them the screen does not show one block, alone", screen
    if not scrollback:
        return "", screen
    everything = window.everything()
    if [row for row in everything if row.startswith("earlier")] != earlier(above):
        return "the scrollback and the screen do not hold every earlier line once, in order", everything
    return "", screen


@pytest.mark.terminals
@pytest.mark.parametrize("height", range(1, 7), ids=lambda h: f"row{h}")
@pytest.mark.parametrize("program", BLOCK_NEAR_THE_TOP)
def test_one_resize_in_a_real_terminal_with_the_block_near_the_top(x_terminal, tmp_path, program, height):
    above = height - 1
    sizes = {cols: window_size(x_terminal, program, cols) for cols in (60, 40)}
    subject, report = write_program(tmp_path, "subject.py", text=START, before=earlier(above))
    a = x_terminal(program, "a", [sys.executable, str(subject)], 80, 24)
    wait(lambda: any("w059" in row for row in a.screen()), "the first frame")
    for before, (cols, (width, _)) in zip([80, 60], sizes.items()):
        a.drag([(width, a.geometry()[1], 0)])
        deadline = time.monotonic() + 10 * TIME_SCALE
        while (got := one_block_below_the_earlier_lines(a, above, scrollback=cols == 40))[0]:
            if time.monotonic() > deadline:
                a.screenshot(tmp_path / f"at{cols}.png")
                pytest.fail(f"{program}, block on row {height}, {before} -> {cols} columns: {got[0]}:\n"
                            + "\n".join(got[1]))
            time.sleep(0.3)
    a.type("!")
    a.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": START + "!", "attrs_restored": True}

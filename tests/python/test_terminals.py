"""The block in real terminal emulators under Xvfb while a window's edge is
dragged: xterm, rxvt-unicode, xfce4-terminal (VTE), kitty, alacritty and mlterm.

Each drag is 30-60 sizes in pixels, 10-30 ms apart, seeded, with the
program running and drawing all the while, then a second of quiet. It ends
at the size of a fresh run started in the same terminal, whose rows are the
ones wanted: every line printed before the run once, and the block once,
laid out at that size. Blank rows are left out of the comparison: where a
terminal keeps blank rows when a window gets shorter and taller again is
its own affair. The drags keep at least 10 rows: rxvt-unicode drops the rows
below a shrinking window's bottom while its scrollback is still empty, and
what a terminal drops or pushes into its scrollback itself is out of the
program's reach.
"""

import json
import random
import sys
import time

import pytest

from ptyharness import TIME_SCALE
from test_live_terminal import WANT, write_program
from xterminals import random_drag, wait

# slow, and only where the terminals are installed: make test-terminals runs these alone
pytestmark = pytest.mark.terminals

START = (60, 14)
END = (44, 12)  # the first row re-wraps: 4 rows instead of 3
DRAGS = 4  # timing-dependent: several per terminal
TERMINALS = ["xterm", "urxvt", "xfce4-terminal", "kitty", "alacritty", "mlterm"]


def rows_of(window):
    return [row for row in window.everything() if row.strip()]


def shown(window, needle="mike"):
    return any(needle in row for row in window.everything())


@pytest.mark.parametrize("program", TERMINALS)
def test_a_drag_leaves_one_block_and_every_earlier_line(x_terminal, tmp_path, program):
    subject, report = write_program(tmp_path, "subject.py")
    reference, _ = write_program(tmp_path, "reference.py")
    fresh = x_terminal(program, "ref", [sys.executable, str(reference)], *END)
    wait(lambda: shown(fresh), "the reference frame")
    want = rows_of(fresh)
    end_size = fresh.geometry()
    fresh.stop()

    a = x_terminal(program, "a", [sys.executable, str(subject)], *START)
    wait(lambda: shown(a), "the first frame")
    # cells and borders in pixels, from the two windows' sizes in cells
    start_size = a.geometry()
    cell = ((start_size[0] - end_size[0]) // (START[0] - END[0]), (start_size[1] - end_size[1]) // (START[1] - END[1]))
    base = (end_size[0] - END[0] * cell[0], end_size[1] - END[1] * cell[1])
    rnd = random.Random(f"{program} drag")
    for drag in range(DRAGS):
        a.drag(random_drag(rnd, cell, base, (25, 80), (10, 24), end_size))
        time.sleep(1)
        deadline = time.monotonic() + 10 * TIME_SCALE
        while (got := rows_of(a)) != want:
            if time.monotonic() > deadline:
                a.screenshot(tmp_path / f"drag{drag}.png")
                pytest.fail(f"after drag {drag + 1} {program} holds\n" + "\n".join(got) + "\n\ninstead of\n"
                            + "\n".join(want))
            time.sleep(0.3)
    a.type("!")
    a.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": WANT, "attrs_restored": True}



@pytest.mark.parametrize("size", [(30, 14), (60, 6), (80, 20)], ids=["narrower", "shorter", "wider-taller"])
def test_one_resize_in_xterm_shows_one_frame_at_the_new_size(x_terminal, tmp_path, size):
    program, report = write_program(tmp_path)
    reference, _ = write_program(tmp_path, "reference.py")
    a = x_terminal("xterm", "a", [sys.executable, str(program)], 60, 14)
    wait(lambda: shown(a), "the first frame")
    b = x_terminal("xterm", "b", [sys.executable, str(reference)], *size)
    wait(lambda: shown(b), "the reference frame")
    a.drag([(*b.geometry(), 0)])
    want = b.everything()
    wait(lambda: a.everything() == want, f"xterm to show what a fresh run does: {want}")
    a.type("!")
    a.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": WANT, "attrs_restored": True}


@pytest.mark.parametrize("program", ["xterm", "urxvt"])
def test_a_row_as_wide_as_the_window_keeps_its_last_character(x_terminal, tmp_path, program):
    # "> alpha ... hotel" takes all 51 columns; erasing after it would take the "l"
    subject, report = write_program(tmp_path)
    a = x_terminal(program, "a", [sys.executable, str(subject)], 51, 14)
    wait(lambda: shown(a), "the first frame")
    assert "> alpha bravo charlie delta echo foxtrot golf hotel" in a.everything()
    a.type("!")
    a.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": WANT, "attrs_restored": True}

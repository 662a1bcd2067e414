"""One copy of the block and every earlier line after a resize, wherever the
block stands: tmux with the block near the top of its pane, rxvt-unicode
once its scrollback holds rows (it re-wraps then, and cuts before)."""

import json
import os
import random
import subprocess
import sys
import time

import pytest

from needs import need_tools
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
            pytest.fail(f"{what}: the terminal holds\n" + "\n".join(got) + "\n\ninstead of\n" + "\n".join(want))
        time.sleep(0.3)


def urxvt_reference(x_terminal, tmp_path, text, cols, above=20):
    """The rows of a fresh run at cols columns, and its window's size in pixels."""
    reference, _ = write_program(tmp_path, "reference.py", text=text, before=earlier(above))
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
@pytest.mark.parametrize("text, above", [(START, 20), (LONGER, 20), (START, 22)],
                         ids=["fits", "scrolls", "scrolls-cursor-at-70"])
@pytest.mark.parametrize("cols", [73, 60])
def test_urxvt_one_resize_after_twenty_lines(x_terminal, tmp_path, text, above, cols):
    # START's last row takes 69 columns, the cursor after it: at 60 columns
    # urxvt keeps the cursor on that row's first piece
    want, end_size = urxvt_reference(x_terminal, tmp_path, text, cols, above)
    subject, report = write_program(tmp_path, "subject.py", text=text, before=earlier(above))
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


# -- GNU screen, in a tmux pane ------------------------------------------------------
#
# screen re-wraps its window when it gets narrower, and keeps the mark of a
# row it wrapped itself after the row is erased and rewritten: on the next
# resize it would join that row with the next one again, and a block erased
# by the run's count of rows would take earlier lines with it. Like tmux it
# keeps its bottom row and pushes the rows above up, the block's first rows
# too where fewer rows stand above it than it grows by (out of any program's
# reach, as in tmux); of what it pushes past the top it keeps only part in
# its history (as many of its oldest lines go as it pushes in). So: the
# window shows one block, as a fresh run lays it out; the earlier lines,
# history included, are a run of them that ends with the last, each once;
# and a block with more lines above it than it grows by is there once.

class Screens:
    """GNU screen sessions with a private socket directory, none of the
    user's configuration, each running one program; start(name, program,
    cols) runs one at cols x 24, in a tmux pane by default."""

    def __init__(self, tmp_path, term=None):
        self.term = term
        self.dir = tmp_path / "screens"
        self.dir.mkdir(mode=0o700)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path), "SCREENDIR": str(self.dir)}

    def argv(self, name, program):
        return ["env", f"SCREENDIR={self.dir}", "screen", "-c", "/dev/null", "-S", f"k{name}", sys.executable,
                str(program)]

    def start(self, name, program, cols):
        self.term.start(name, self.argv(name, program), cols, 24)

    def command(self, name, *args):
        subprocess.run(["screen", "-S", f"k{name}", "-X", *args], env=self.env, timeout=30, check=True,
                       capture_output=True)

    def rows(self, name, history=True):
        """screen's window, with its history first; blank rows left out."""
        path = self.dir / f"{name}.txt"
        path.unlink(missing_ok=True)
        self.command(name, "hardcopy", *(["-h"] if history else []), str(path))
        wait(path.exists, "screen's hardcopy")
        time.sleep(0.2)
        return [row.rstrip() for row in path.read_text(errors="replace").split("\n") if row.strip()]


def screen_holds_one_block(screens, tmp_path, above, cols, start=None):
    """start(program): the reference's terminal, by default a tmux pane; stopped after."""
    reference, _ = write_program(tmp_path, "reference.py", text=START, before=earlier(above))
    window = start(reference) if start else screens.start("b", reference, cols)
    wait(lambda: any("w059" in row for row in screens.rows("b")), "the reference frame")
    fresh = screens.rows("b", history=False)
    want_block = fresh[block_rows(fresh)[0]:]
    screens.command("b", "quit")
    if window is not None:
        window.stop()
    else:
        screens.term.run("kill-session", "-t", "b")

    def suffix_of_earlier(lines):
        return lines == earlier(above)[len(earlier(above)) - len(lines):]

    def one_block():
        window = screens.rows("a", history=False)
        starts = block_rows(window)
        if len(starts) != 1 or window[starts[0]:] != want_block or not suffix_of_earlier(window[:starts[0]]):
            return False
        everything = screens.rows("a")
        return (suffix_of_earlier([row for row in everything if row.startswith("earlier")])
                and (above < 8 or len(block_rows(everything)) == 1))
    wait(one_block, f"one block as a fresh run lays it out at {cols} columns, below the last earlier lines")


@pytest.mark.parametrize("above", [0, 3, 30])
def test_screen_resizes_leave_one_block_and_the_earlier_lines(tmux_term, tmp_path, above):
    need_tools("screen")
    screens = Screens(tmp_path, tmux_term)
    program, report = write_program(tmp_path, text=START, before=earlier(above))
    screens.start("a", program, 80)
    wait(lambda: any("w059" in row for row in screens.rows("a")), "the first frame")
    # the second and third resizes meet the rows screen re-wrapped at the first
    for cols in [60, 40, 70, 50]:
        tmux_term.resize("a", cols, 24)
        screen_holds_one_block(screens, tmp_path, above, cols)
    finish(tmux_term, "a", report, START + "!")


def test_screen_drags(tmux_term, tmp_path):
    # widths only, 30-60 of them 10-30 ms apart, seeded: timing-dependent,
    # so three in a row
    need_tools("screen")
    screens = Screens(tmp_path, tmux_term)
    program, report = write_program(tmp_path, text=START, before=earlier(30))
    screens.start("a", program, 80)
    wait(lambda: any("w059" in row for row in screens.rows("a")), "the first frame")
    rnd = random.Random("screen")
    for end in [60, 40, 72]:
        for _ in range(rnd.randint(30, 60)):
            tmux_term.resize("a", rnd.randint(40, 80), 24)
            time.sleep(rnd.randint(10, 30) / 1000)
        tmux_term.resize("a", end, 24)
        screen_holds_one_block(screens, tmp_path, 30, end)
    finish(tmux_term, "a", report, START + "!")


# -- mlterm -------------------------------------------------------------------------
#
# mlterm cuts the rows of a narrower window and keeps them where they are,
# so each resize reads as a fresh run at the new size, scrollback and all.

def fresh_rows(x_terminal, program, tmp_path, text, above, cols, before=None):
    """The rows of a fresh run at cols x 24, and its window's size in pixels."""
    reference, _ = write_program(tmp_path, "reference.py", text=text,
                                 before=earlier(above) if before is None else before)
    fresh = x_terminal(program, "ref", [sys.executable, str(reference)], cols, 24)
    wait(lambda: any("w059" in row for row in fresh.everything()), "the reference frame")
    want, size = rows_of(fresh), fresh.geometry()
    fresh.stop()
    return want, size


@pytest.mark.terminals
@pytest.mark.parametrize("above, text", [(0, START), (3, START), (20, START), (20, LONGER)],
                         ids=["at-the-top", "near-the-top", "fits", "scrolls"])
def test_mlterm_one_resize_at_a_time(x_terminal, tmp_path, above, text):
    subject, report = write_program(tmp_path, "subject.py", text=text, before=earlier(above))
    a = x_terminal("mlterm", "a", [sys.executable, str(subject)], 80, 24)
    wait(lambda: any("w059" in row for row in a.everything()), "the first frame")
    for cols in [60, 40, 72]:
        want, size = fresh_rows(x_terminal, "mlterm", tmp_path, text, above, cols)
        a.drag([(size[0], a.geometry()[1], 0)])
        wait_rows(a, want, tmp_path, f"after the resize to {cols} columns")
    finish_urxvt(a, report, text)


# Text printed above the block that scrolls the screen fills urxvt's
# scrollback as well: from then on it re-wraps, whatever the block's own
# rows did. A thread prints 30 lines above a block of 4 rows below 6 earlier
# lines, then the window gets narrower; the rows wanted are a fresh run's
# that printed all 36 lines before its block.

PRINTING = '''
import json, sys, termios, threading, time
from _kova_prompt import input as kin
for line in {before!r}:
    print(line)
def later():
    time.sleep(1)
    kin.print_above("".join(f"printed {{k}}\\n" for k in range(30)))
threading.Thread(target=later, daemon=True).start()
before = termios.tcgetattr(0)
out = {{"value": kin.multiline_edit("> ", {text!r}, True)}}
out["attrs_restored"] = termios.tcgetattr(0) == before
with open({report!r}, "w") as f:
    json.dump(out, f)
'''


@pytest.mark.terminals
@pytest.mark.parametrize("cols", [73, 60])
def test_urxvt_text_printed_above_that_scrolls_the_screen(x_terminal, tmp_path, cols):
    printed = earlier(6) + [f"printed {k}" for k in range(30)]
    want, end_size = fresh_rows(x_terminal, "urxvt", tmp_path, START, 0, cols, before=printed)
    subject = tmp_path / "subject.py"
    report = tmp_path / "subject.json"
    subject.write_text(PRINTING.format(before=earlier(6), text=START, report=str(report)))
    a = x_terminal("urxvt", "a", [sys.executable, str(subject)], 80, 24)
    wait(lambda: "printed 29" in a.everything(), "the printed lines")
    a.drag([(end_size[0], a.geometry()[1], 0)])
    wait_rows(a, want, tmp_path, "after the resize")
    finish_urxvt(a, report, START)


@pytest.mark.terminals
def test_screen_in_xterm_drags(x_terminal, tmp_path):
    # widths of 40-80 columns, 30-60 of them 10-30 ms apart, seeded; three
    # drags in a row, each to another width than the one before
    need_tools("screen")
    screens = Screens(tmp_path)
    subject, report = write_program(tmp_path, "subject.py", text=START, before=earlier(30))
    a = x_terminal("xterm", "a", screens.argv("a", subject), 80, 24)
    wait(lambda: any("w059" in row for row in screens.rows("a")), "the first frame")
    width, height = a.geometry()
    probe = x_terminal("xterm", "probe", ["sleep", "60"], 60, 24)
    cell = (width - probe.geometry()[0]) // 20
    probe.stop()
    base = (width - 80 * cell, height - 24)
    rnd = random.Random("screen in xterm")
    for k, end in enumerate([60, 40, 72]):
        a.drag(random_drag(rnd, (cell, 1), base, (40, 80), (24, 24), (base[0] + end * cell, height)))
        time.sleep(1)
        screen_holds_one_block(screens, tmp_path, 30, end, start=lambda program: x_terminal(
            "xterm", f"ref{k}", screens.argv("b", program), end, 24))
    a.type("!")
    a.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": START + "!", "attrs_restored": True}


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

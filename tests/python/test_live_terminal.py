"""The editor in a live terminal: the window changes size while it waits,
the program is stopped and continued. tmux re-wraps its lines on a resize;
the pty + pyte harness, like xterm, cuts them."""

import json
import os
import random
import signal
import sys
import time

import pytest

BEFORE = [f"before {k}" for k in range(1, 7)]
# rows of different lengths: at 60 columns the first takes one row, at 30 two
TEXT = "alpha bravo charlie delta echo foxtrot golf hotel\nindia\njuliett kilo lima mike"
WANT = TEXT + "!"

PROGRAM = '''
import json, sys, termios
from _kova_prompt import input as kin
for line in {before!r}:
    print(line)
before = termios.tcgetattr(0)
try:
    out = {{"value": kin.multiline_edit("> ", {text!r}, True)}}
except BaseException as e:
    out = {{"error": repr(e)}}
out["attrs_restored"] = termios.tcgetattr(0) == before
with open({report!r}, "w") as f:
    json.dump(out, f)
'''


def write_program(tmp_path, name="program.py", text=TEXT, before=BEFORE):
    path = tmp_path / name
    report = tmp_path / (name + ".json")
    path.write_text(PROGRAM.format(before=before, text=text, report=str(report)))
    return path, report


def wait_report(term, report):
    term.wait_for(report.exists, "the program's report")
    time.sleep(0.1)
    return json.loads(report.read_text())


def finish(term, name, report, want=WANT):
    """Types "!" and Ctrl+D; the text comes back and the attributes are as before."""
    term.keys(name, "!", literal=True)
    term.keys(name, "C-d")
    assert wait_report(term, report) == {"value": want, "attrs_restored": True}


def drawn(term, name, needle="mike"):
    return any(needle in row for row in term.screen(name))


# -- resize in tmux: each case against a fresh run at the final size -------------------

# wide characters: one that does not fit at a row's end starts the next
WIDE = "\u4e2d\u6587\u5b57" * 8 + "\nindia\njuliett kilo lima mike"
# a block of 20 rows
TALL = "\n".join(f"line {k}" for k in range(1, 20)) + "\njuliett kilo lima mike"


def same_as_fresh_run(term, name, fresh, compare, what):
    """Waits for the pane to show what a fresh run shows. Re-wrapped by the
    terminal, the old block may read as the new one for a moment, until the
    program takes it off: the cursor is waited for with the rows."""
    if compare == "everything":
        # scrollback and screen alike: the earlier output once, the frame once,
        # the cursor on the same line of them, counted from the scrollback's top
        def same():
            (xa, ya, ha), (xb, yb, hb) = term.cursor(name), term.cursor(fresh)
            return term.everything(name) == term.everything(fresh) and (xa, ya + ha) == (xb, yb + hb)
        term.wait_for(same, f"the same rows as a fresh run {what}, the cursor on the same line")
    else:
        term.wait_for(lambda: term.screen(name) == term.screen(fresh)
                      and term.cursor(name)[:2] == term.cursor(fresh)[:2],
                      f"the same screen as a fresh run {what}, the cursor in the same place")


# Each step is a list of sizes set in one tmux command; the program is compared
# with a fresh run at the step's last size before the next step. tmux passes
# a pane's new size to its program at most every 250 ms, and the sizes of one
# command as one: "at once", the program sees only the last size while the
# screen re-wraps through each; "in a row", it sees and draws every size.
@pytest.mark.parametrize("start, steps, compare, text", [
    ((60, 14), [[(30, 14)]], "everything", TEXT),                          # narrower: rows re-wrap
    ((60, 14), [[(25, 14)]], "everything", WIDE),  # 50 columns make 3 rows of 25, not 2
    ((30, 14), [[(60, 14)]], "everything", TEXT),                          # wider
    ((60, 24), [[(60, 8)]], "screen", TEXT),                               # shorter
    ((60, 24), [[(60, 10)]], "screen", TALL),                              # shorter than the block
    ((60, 8), [[(60, 24)]], "everything", TALL),                           # taller than the block was
    ((60, 14), [[(40, 14), (25, 10), (70, 20), (35, 16)]], "everything", TEXT),
    ((60, 14), [[(40, 14)], [(25, 10)], [(70, 20)], [(35, 16)]], "everything", TEXT),
], ids=["narrower", "narrower-wide", "wider", "shorter", "shorter-than-block", "taller", "several-at-once",
        "several-in-a-row"])
def test_resize_in_tmux_shows_one_frame_at_the_new_size(tmux_term, tmp_path, start, steps, compare, text):
    program, report = write_program(tmp_path, text=text)
    reference, _ = write_program(tmp_path, "reference.py", text=text)
    tmux_term.start("a", [sys.executable, str(program)], *start)
    tmux_term.wait_for(lambda: drawn(tmux_term, "a"), "the first frame")
    for k, sizes in enumerate(steps):
        tmux_term.resize("a", *sizes)
        b = f"b{k}"
        tmux_term.start(b, [sys.executable, str(reference)], *sizes[-1])
        tmux_term.wait_for(lambda: drawn(tmux_term, b), "the reference frame")
        # no key is sent: the new size shows by itself
        same_as_fresh_run(tmux_term, "a", b, compare, f"at {sizes[-1]}")
        assert sum(row.startswith("> ") for row in tmux_term.everything("a")) <= 1
    finish(tmux_term, "a", report, text + "!")


def drag(term, name, seed, end):
    """An edge dragged: 30-60 sizes, 10-30 ms apart, seeded, ending at end."""
    rnd = random.Random(seed)
    for _ in range(rnd.randint(30, 60)):
        term.resize(name, rnd.randint(25, 80), rnd.randint(8, 24))
        time.sleep(rnd.randint(10, 30) / 1000)
    term.resize(name, *end)


def test_a_drag_in_tmux_leaves_one_block(tmux_term, tmp_path):
    # The program runs and draws all the while; three drags in a row, since
    # what they meet is a matter of timing.
    program, report = write_program(tmp_path)
    reference, _ = write_program(tmp_path, "reference.py")
    tmux_term.start("a", [sys.executable, str(program)], 60, 14)
    tmux_term.wait_for(lambda: drawn(tmux_term, "a"), "the first frame")
    for k, end in enumerate([(35, 16), (72, 12), (44, 20)]):
        drag(tmux_term, "a", f"tmux drag {k}", end)
        b = f"b{k}"
        tmux_term.start(b, [sys.executable, str(reference)], *end)
        tmux_term.wait_for(lambda: drawn(tmux_term, b), "the reference frame")
        same_as_fresh_run(tmux_term, "a", b, "everything", f"at {end} after drag {k + 1}")
    finish(tmux_term, "a", report)


# -- panes narrower than 10 columns ---------------------------------------------------
#
# The rows are laid out at the pane's own width: a row wider than the pane
# would be wrapped again by tmux, and the redraw, which moves up by the rows
# it drew, would leave copies of them behind. At 1 column a wide character
# cannot fit and shows as "?".

NARROW_8 = "alpha bravo charlie-delta \u4e2d\u6587\u5b57\u4e2d\u6587"
ROWS_8 = ["> alpha", "bravo", "charlie-", "delta", "\u4e2d\u6587\u5b57\u4e2d", "\u6587"]


@pytest.mark.parametrize("cols, text, start_cols, rows, rows_typed", [
    (8, NARROW_8, None, ROWS_8, ROWS_8[:-1] + ["\u6587!"]),
    (8, NARROW_8, 30, ROWS_8, ROWS_8[:-1] + ["\u6587!"]),
    (2, "a\u4e2db", None, [">", "a", "\u4e2d", "b"], [">", "a", "\u4e2d", "b!"]),
    (1, "a\u4e2db", None, [">", "", "a", "?", "b"], [">", "", "a", "?", "b", "!"]),
], ids=["8-columns", "resized-to-8", "2-columns", "1-column"])
def test_a_pane_narrower_than_10_columns_shows_each_row_once(tmux_term, tmp_path, cols, text, start_cols, rows,
                                                              rows_typed):
    program, report = write_program(tmp_path, text=text, before=[])
    tmux_term.start("a", [sys.executable, str(program)], start_cols or cols, 14)
    # After a resize the old row, re-wrapped by tmux, stays in its scrollback
    # (out of any program's reach): then only the screen is compared.
    shown = tmux_term.everything
    if start_cols:
        tmux_term.wait_for(lambda: drawn(tmux_term, "a", "delta"), "the first frame")
        tmux_term.resize("a", cols, 14)
        shown = lambda name: [row.rstrip() for row in tmux_term.screen(name)]  # noqa: E731
    tmux_term.wait_for(lambda: shown("a") == rows, f"the rows {rows}")
    # a key redraws the block in place
    tmux_term.keys("a", "!", literal=True)
    tmux_term.wait_for(lambda: shown("a") == rows_typed, f"the rows {rows_typed}")
    tmux_term.keys("a", "C-d")
    assert wait_report(tmux_term, report) == {"value": text + "!", "attrs_restored": True}


# -- the end of a run: what the scrollback keeps ----------------------------------------

LONG = "\n".join(f"line {k}" for k in range(1, 61))


@pytest.mark.parametrize("ending, ups, want", [
    # the prompt and the whole text, in order, as a window tall enough for them shows them
    ("C-d", 0, ["before", "> line 1"] + [f"line {k}" for k in range(2, 61)]),
    ("C-d", 59, ["before", "> line 1"] + [f"line {k}" for k in range(2, 61)]),  # the cursor on the first line
    # Ctrl+C leaves the block as the window shows it
    ("C-c", 0, ["before"] + [f"line {k}" for k in range(37, 61)]),
], ids=["submit", "submit-from-the-top", "ctrl-c"])
def test_a_message_taller_than_the_window_reaches_the_scrollback_whole(tmux_term, tmp_path, ending, ups, want):
    program, report = write_program(tmp_path, text=LONG, before=["before"])
    tmux_term.start("a", [sys.executable, str(program)], 60, 24)
    tmux_term.wait_for(lambda: drawn(tmux_term, "a", "line 60"), "the first frame")
    if ups:
        tmux_term.run("send-keys", "-t", "a", "-N", str(ups), "Up")
        tmux_term.wait_for(lambda: tmux_term.screen("a")[0] == "> line 1", "the text's first rows")
    tmux_term.keys("a", ending)
    got = wait_report(tmux_term, report)
    assert got == ({"value": LONG, "attrs_restored": True} if ending == "C-d"
                   else {"error": "KeyboardInterrupt()", "attrs_restored": True})
    rows = tmux_term.everything("a")
    assert rows[:len(want)] == want
    assert not any(row.strip() for row in rows[len(want):] if not row.startswith("Pane is dead")), rows


# -- suspend and resume in tmux, under a shell with job control ------------------------

def start_shell(term, tmp_path):
    term.env["PS1"] = "$ "
    term.start("sh", ["bash", "--norc", "--noprofile", "-i"], 60, 20)
    term.wait_for(lambda: any(row.startswith("$") for row in term.screen("sh")), "the shell's prompt")


def python_pid(term, name):
    """The editor's process: the shell's child."""
    shell = term.pane_pid(name)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == shell:
                return int(entry)
    pytest.fail("no program under the shell")


def frames_of(term, name):
    return sum(row.startswith("> alpha") for row in term.everything(name))


@pytest.mark.parametrize("how", ["ctrl-z", "sigtstp", "sigstop"])
def test_stopped_and_continued_under_a_shell_comes_back_raw(tmux_term, tmp_path, how):
    program, report = write_program(tmp_path, before=["before"])
    start_shell(tmux_term, tmp_path)
    tmux_term.keys("sh", f"{sys.executable} {program}", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: drawn(tmux_term, "sh"), "the first frame")
    pid = python_pid(tmux_term, "sh")
    typed = ""
    if how == "ctrl-z":
        # keys and Ctrl+Z in one write: the keys show in the block left behind
        typed = "xyz"
        tmux_term.run("send-keys", "-t", "sh", "-H", "78", "79", "7a", "1a")
    else:
        os.kill(pid, signal.SIGTSTP if how == "sigtstp" else signal.SIGSTOP)
    tmux_term.wait_for(lambda: any("Stopped" in row for row in tmux_term.screen("sh")), "the shell's job report")
    if typed:
        screen = tmux_term.screen("sh")
        stopped = next(k for k, row in enumerate(screen) if "Stopped" in row)
        assert any(row.endswith("mike" + typed) for row in screen[:stopped]), screen
    tmux_term.keys("sh", "fg", "Enter")
    tmux_term.wait_for(lambda: frames_of(tmux_term, "sh") == 2, "the frame drawn again below the shell's lines")
    screen = tmux_term.screen("sh")
    # the frame stands below the shell's lines, the cursor at the text's end
    assert screen.index(next(r for r in screen if r.startswith("$ fg") or r.endswith(str(program)))) < max(
        k for k, row in enumerate(screen) if row.startswith("> alpha")), screen
    # keys are read raw: an arrow moves, it is not echoed as ^[[D
    tmux_term.keys("sh", "Left", "Right")
    time.sleep(0.3)
    assert not any("^[" in row for row in tmux_term.screen("sh"))
    # bracketed paste is on again: a long paste arrives whole, as a label
    tmux_term.run("set-buffer", "y" * 200)
    tmux_term.run("paste-buffer", "-p", "-t", "sh")
    tmux_term.wait_for(lambda: any("words]" in row for row in tmux_term.screen("sh")), "the paste's label")
    finish(tmux_term, "sh", report, WANT[:-1] + typed + "y" * 200 + "!")
    tmux_term.wait_for(lambda: tmux_term.screen("sh")[-1].startswith("$"), "the shell's prompt again")


@pytest.mark.parametrize("under", ["pane", "script"])
def test_without_job_control_continued_goes_on_and_ctrl_z_does_nothing(tmux_term, tmp_path, under):
    # The program is the pane's own, or a script's that the pane runs: no
    # shell with job control, nobody changes the terminal while it is stopped.
    program, report = write_program(tmp_path, before=["before"])
    command = [sys.executable, str(program)]
    if under == "script":
        command = ["sh", "-c", f"{sys.executable} {program}; true"]
    tmux_term.start("a", command, 60, 14)
    tmux_term.wait_for(lambda: drawn(tmux_term, "a"), "the first frame")
    pid = tmux_term.pane_pid("a") if under == "pane" else python_pid(tmux_term, "a")
    os.kill(pid, signal.SIGSTOP)
    time.sleep(0.3)
    os.kill(pid, signal.SIGCONT)
    # Ctrl+Z has no shell to go back to: it does nothing
    tmux_term.keys("a", "C-z")
    time.sleep(0.3)
    assert frames_of(tmux_term, "a") == 1
    finish(tmux_term, "a", report)


def test_ctrl_z_does_nothing_where_the_stop_is_ignored(tmux_term, tmp_path):
    program, report = write_program(tmp_path, before=["before"])
    program.write_text("import signal\nsignal.signal(signal.SIGTSTP, signal.SIG_IGN)\n" + program.read_text())
    start_shell(tmux_term, tmp_path)
    tmux_term.keys("sh", f"{sys.executable} {program}", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: drawn(tmux_term, "sh"), "the first frame")
    tmux_term.keys("sh", "C-z")
    time.sleep(0.3)
    assert frames_of(tmux_term, "sh") == 1
    assert not any("Stopped" in row for row in tmux_term.screen("sh"))
    finish(tmux_term, "sh", report)


# -- resize in the pty + pyte harness: rows are cut, as in xterm -----------------------

@pytest.mark.parametrize("handler", ["", "signal.signal(signal.SIGWINCH, lambda *a: None)"],
                         ids=["no-handler", "host-handler"])
def test_resize_in_a_cutting_terminal_redraws_without_a_key(spawn_pty, handler):
    script = f"""
        import signal
        {handler}
        print("before 1")
        print("before 2")
        run(kin.multiline_edit, "> ", "hello world foo bar", True)
    """
    child = spawn_pty(script, cols=80)
    child.wait_for(lambda c: c.display()[2] == "> hello world foo bar", what="the first frame")
    steps = [
        # (rows, cols, the screen's rows, cursor (column, row))
        (24, 10, ["before 1", "before 2", "> hello", "world foo", "bar"], (3, 4)),
        (24, 80, ["before 1", "before 2", "> hello world foo bar"], (21, 2)),
        # fewer rows than the block: it scrolls the rows above away, never itself
        (3, 10, ["> hello", "world foo", "bar"], (3, 2)),
        (24, 80, ["> hello world foo bar"], (21, 0)),
        (2, 10, ["world foo", "bar"], (3, 1)),
        (24, 80, ["> hello world foo bar"], (21, 0)),
    ]
    for rows, cols, want, cursor in steps:
        child.resize(rows, cols)
        child.wait_for(lambda c: c.text().split("\n") == want and c.cursor() == cursor,
                       what=f"{want} with the cursor at {cursor} in {rows}x{cols}")
    # several at once: the last size counts
    for rows, cols in [(20, 12), (5, 30), (3, 10), (24, 60)]:
        child.resize(rows, cols)
    child.wait_for(lambda c: c.text().split("\n") == ["> hello world foo bar"] and c.cursor() == (21, 0),
                   what="one frame at 24x60")
    child.send("!")
    child.key("ctrl_d")
    assert child.report() == {"value": "hello world foo bar!", "attrs_restored": True}


def test_a_size_passed_through_between_looks_is_redrawn(spawn_pty):
    # A drag can leave the window at the size drawn for between two looks at
    # it, the terminal having cut (or re-wrapped) the rows meanwhile: the
    # window-change signal says so, where the host has no handler for it.
    script = """
        print("before")
        run(kin.multiline_edit, "> ", "hello world foo bar", True)
    """
    child = spawn_pty(script, cols=80)
    child.wait_for(lambda c: c.display()[1] == "> hello world foo bar", what="the first frame")
    child.resize(24, 10)
    child.resize(24, 80)
    assert child.display()[1] == "> hello wo", "the terminal cut the row"
    child.wait_for(lambda c: c.text().split("\n") == ["before", "> hello world foo bar"] and c.cursor() == (21, 1),
                   what="the block drawn again, once")
    child.send("!")
    child.key("ctrl_d")
    assert child.report() == {"value": "hello world foo bar!", "attrs_restored": True}


def test_time_stopped_is_not_idle_time(tmux_term, tmp_path):
    report = tmp_path / "report.json"
    program = tmp_path / "program.py"
    program.write_text(f'''
import json, termios
from _kova_prompt import input as kin
before = termios.tcgetattr(0)
value = kin.multiline_input("> ", timeout_ms=2000)
with open({str(report)!r}, "w") as f:
    json.dump({{"value": value, "attrs_restored": termios.tcgetattr(0) == before}}, f)
''')
    start_shell(tmux_term, tmp_path)
    tmux_term.keys("sh", f"{sys.executable} {program}", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: any(row.startswith(">") for row in tmux_term.screen("sh")), "the first frame")
    tmux_term.keys("sh", "C-z")
    tmux_term.wait_for(lambda: any("Stopped" in row for row in tmux_term.screen("sh")), "the shell's job report")
    time.sleep(3)  # longer than the idle limit
    tmux_term.keys("sh", "fg", "Enter")
    tmux_term.wait_for(lambda: sum(row.startswith(">") for row in tmux_term.everything("sh")) == 2,
                       "the frame drawn again")
    tmux_term.keys("sh", "ok", literal=True)
    tmux_term.keys("sh", "Enter")
    assert wait_report(tmux_term, report) == {"value": "ok", "attrs_restored": True}

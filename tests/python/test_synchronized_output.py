"""Frames drawn at once: where the terminal says it has synchronized output
(DEC private mode 2026), each frame, with the text printed above it, is one
synchronized update in one write; where it does not, or says nothing, the
bytes are as they always were."""

import json
import shlex
import sys
import time

import pytest

from ptyharness import ESC
from xterminals import wait
from test_print_above import printer, start  # noqa: F401  (printer is a fixture)

QUERY = b"\x1b[?2026$p\x1b[?u\x1b[c"
DA = ESC + "[?62;22c"
START, END = b"\x1b[?2026h", b"\x1b[?2026l"
# the frame of typing "a" after "> ", and of the submit after it
TYPED = b"\r> a\x1b[K\r\x1b[4G"
# the submit: the frame drawn for the window as it is, then the whole text
SUBMITTED = [b"\r\r\x1b[4G", b"\r\x1b[999G\r\n"]
PASTE_OFF = b"\x1b[?2004l"


def frames(parts, synchronized):
    return b"".join(START + part + END if synchronized else part for part in parts)

ANSWERS = {
    # name: (what the terminal answers, whether frames are synchronized)
    "set": (ESC + "[?2026;1$y" + DA, True),
    "reset": (ESC + "[?2026;2$y" + DA, True),
    "not-recognised": (ESC + "[?2026;0$y" + DA, False),
    "permanently-reset": (ESC + "[?2026;4$y" + DA, False),
    "no-answer-but-attributes": (DA, False),
}


def answered(spawn_pty, script, answer, **kwargs):
    child = spawn_pty(script, **kwargs)
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    mark = len(child.raw)
    child.send(answer, wait=False)
    # the answers are read as the keys are, and a frame is drawn after them
    child.wait_for(lambda c: c.redraws() > 1 and len(c.raw) > mark, what="a frame after the answers")
    child.settle()
    return child


@pytest.mark.parametrize("name", ANSWERS)
def test_frames_are_synchronized_only_where_the_terminal_says_so(spawn_pty, name):
    answer, synchronized = ANSWERS[name]
    child = answered(spawn_pty, 'run(kin.multiline_input, "> ")', answer)
    mark = len(child.raw)
    child.send("a")
    child.wait_for(lambda c: c.raw.endswith(START + TYPED + END if synchronized else TYPED), what="the typed frame")
    assert bytes(child.raw[mark:]) == (START + TYPED + END if synchronized else TYPED)
    mark = len(child.raw)
    child.send("\r")
    assert child.report() == {"value": "a", "attrs_restored": True}
    assert bytes(child.raw[mark:]) == frames(SUBMITTED, synchronized) + PASTE_OFF
    if not synchronized:
        assert START not in child.raw and END not in child.raw


def test_no_answer_at_all_keeps_the_bytes(spawn_pty):
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    child.settle()
    mark = len(child.raw)
    child.send("a")
    child.wait_for(lambda c: c.raw.endswith(TYPED), what="the typed frame")
    assert bytes(child.raw[mark:]) == TYPED
    child.send("\r")
    assert child.report() == {"value": "a", "attrs_restored": True}
    assert START not in child.raw


def test_a_later_run_of_the_process_synchronizes_without_asking(spawn_pty):
    script = """
        run(kin.multiline_input, "> ")
        run(kin.multiline_input, "> ")
    """
    child = answered(spawn_pty, script, ANSWERS["reset"][0])
    child.send("a\r")
    assert child.report()["value"] == "a"
    child.wait_for(lambda c: c.display()[:2] == ["> a", ">"], what="the second prompt")
    child.settle()
    assert child.raw.count(QUERY) == 1
    mark = len(child.raw)
    child.send("a")
    child.wait_for(lambda c: c.raw.endswith(START + TYPED + END), what="the typed frame")
    assert bytes(child.raw[mark:]) == START + TYPED + END
    child.send("\r")
    assert child.report()["value"] == "a"


@pytest.mark.parametrize("name", ["reset", "no-answer-but-attributes"])
def test_a_new_size_takes_the_block_off_and_draws_it_again_in_one_update(spawn_pty, name):
    answer, synchronized = ANSWERS[name]
    child = answered(spawn_pty, 'run(kin.multiline_edit, "> ", "hello world foo bar", True)', answer)
    mark = len(child.raw)
    child.resize(24, 10)
    child.wait_for(lambda c: c.text().split("\n") == ["> hello", "world foo", "bar"], what="the frame at 10 columns")
    child.settle()
    written = bytes(child.raw[mark:])
    erase = b"\x1b[2G\x1b[J\r\x1b[K"
    if synchronized:
        # opened before the erase, closed after the frame: nothing shows between
        assert written.startswith(START) and written.endswith(END) and written.count(END) == 1, written
        assert written.index(erase) < written.index(b"> hello"), written
    else:
        assert START not in written and erase in written, written
    child.send("\x04")
    assert child.report() == {"value": "hello world foo bar", "attrs_restored": True}


def test_printed_text_and_the_frame_below_it_are_one_update(spawn_pty, printer):  # noqa: F811
    child = start(spawn_pty, printer)
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    child.send(ANSWERS["set"][0], wait=False)
    child.wait_for(lambda c: START in c.raw, what="a frame after the answers")
    child.settle()
    mark = len(child.raw)
    printer.send(text="first line\nHello")
    child.wait_for(lambda c: c.display()[:3] == ["first line", "Hello", ">"], what="the printed text")
    child.settle()
    written = bytes(child.raw[mark:])
    # one update: the block taken off, the text, the block again
    assert written.startswith(START) and written.endswith(END) and written.count(START) == 1, written
    assert b"first line" in written and b"Hello" in written
    child.send("\r")
    assert child.report() == {"value": "", "attrs_restored": True}


# -- real terminals: kitty draws synchronized updates, xterm does not -------------

REAL_PROGRAM = """
import json, sys
from _kova_prompt import input as kin
value = kin.multiline_input("> ")
with open(sys.argv[1], "w") as f:
    json.dump(value, f)
"""


@pytest.mark.terminals
@pytest.mark.parametrize("program, synchronized", [("kitty", True), ("xterm", False)])
def test_a_real_terminal_gets_synchronized_frames_where_it_has_them(x_terminal, tmp_path, program, synchronized):
    source = tmp_path / "program.py"
    source.write_text(REAL_PROGRAM)
    report, log = tmp_path / "report.json", tmp_path / "output.log"
    # script(1) keeps what the program writes, the terminal's answers passing through it
    command = f"{shlex.quote(sys.executable)} {shlex.quote(str(source))} {shlex.quote(str(report))}"
    window = x_terminal(program, "sync", ["script", "-q", "-f", "-O", str(log), "-c", command], 60, 14)
    wait(lambda: log.exists() and QUERY in log.read_bytes(), "the questions")
    window.type("a")
    wait(lambda: b"> a" in log.read_bytes(), "the first key drawn")
    window.type("b")
    window.keys("Return")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == "ab"
    written = log.read_bytes()
    typed = b"\r> ab\x1b[K\r\x1b[5G"
    if synchronized:
        assert START + typed + END in written, written[-300:]
    else:
        assert typed in written and START not in written, written[-300:]

"""Pictographs drawn as themselves where the terminal has shown how wide it
draws them: once the terminal has answered the questions of the first call
of a process, the editor writes one sample of each kind on the cursor's
row, each followed by a cursor position question, and erases the row. A
kind whose sample left the cursor where the editor counts it is drawn as
itself from then on; every other kind, and every kind where nothing
answers, as "?"; where the questions get no answer, nothing is written."""

import json
import re
import shlex
import sys
import time

import pytest

from ptyharness import ESC
from xterminals import wait

QUESTION = b"\x1b[6n"
QUERY = b"\x1b[?2026$p\x1b[?u\x1b[c"
DA = ESC + "[?62;22c"
WIDE, BY_VARIATION, SKIN_TONE, FLAG, JOINED = "\U0001F600", "\u2764\ufe0f", "\U0001F44D\U0001F3FD", \
    "\U0001F1EF\U0001F1F5", "\U0001F468\u200d\U0001F469\u200d\U0001F467"
SAMPLES = [WIDE, BY_VARIATION, SKIN_TONE, FLAG, JOINED]
PROBE = b"".join(b"\r" + sample.encode() + QUESTION for sample in SAMPLES) + b"\r\x1b[K"
# the columns each sample takes by the editor's count: the widest code point
EDITOR_WIDTHS = [2, 1, 2, 1, 2]


def at(column, row=1):
    return f"{ESC}[{row};{column}R"


def probed(spawn_pty, columns):
    """A call whose terminal answers the question, then the probe with the
    cursor at these columns after each sample."""
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    child.send(DA, wait=False)
    child.wait_for(lambda c: PROBE in c.raw, what="the probe")
    child.send("".join(at(column) for column in columns), wait=False)
    child.settle()
    return child


def typed_row(child, text):
    mark = len(child.raw)
    child.send(text)
    child.wait_for(lambda c: len(c.raw) > mark and c.raw.endswith(b"G"), what="the typed frame")
    child.settle()
    return bytes(child.raw[mark:])


def test_kinds_the_terminal_agrees_on_are_drawn_as_themselves(spawn_pty):
    # wide, skin tone and joined as the editor counts them; the two others
    # one column wider, as terminals that honour U+FE0F and draw flags wide do
    columns = [w + 1 for w in EDITOR_WIDTHS]
    columns[1] += 1
    columns[3] += 1
    child = probed(spawn_pty, columns)
    frame = typed_row(child, "".join(SAMPLES))
    row = "> " + WIDE + "?" + SKIN_TONE + "?" + JOINED
    cursor = 3 + sum(EDITOR_WIDTHS)
    assert frame == f"\r{row}\x1b[K\r\x1b[{cursor}G".encode(), frame
    child.send("\r")
    assert child.report() == {"value": "".join(SAMPLES), "attrs_restored": True}


def test_the_probe_is_written_once_per_process_and_redraws_the_row(spawn_pty):
    script = """
        run(kin.multiline_input, "> ")
        run(kin.multiline_input, "> ")
    """
    child = spawn_pty(script)
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    child.settle()
    mark = len(child.raw)
    child.send(DA, wait=False)
    # the probe, then a frame that draws the erased row whole again
    child.wait_for(lambda c: PROBE + b"\r> \x1b[K" in c.raw[mark:], what="the probe and the row drawn again")
    child.send("".join(at(w + 1) for w in EDITOR_WIDTHS), wait=False)
    child.send(WIDE + "\r")
    assert child.report()["value"] == WIDE
    child.wait_for(lambda c: c.raw.count(b"\r> \x1b[K") >= 3, what="the second prompt")
    child.settle()
    assert child.raw.count(PROBE) == 1
    assert child.raw.count(QUESTION) == len(SAMPLES), "no question at the second call"
    frame = typed_row(child, FLAG)
    assert frame == f"\r> {FLAG}\x1b[K\r\x1b[4G".encode(), frame
    child.send("\r")
    assert child.report()["value"] == FLAG


@pytest.mark.parametrize("answers", ["none", "attributes-only"])
def test_where_the_probe_is_not_answered_every_kind_stays_question_marks(spawn_pty, answers):
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: QUERY in c.raw, what="the questions")
    if answers == "attributes-only":
        child.send(DA, wait=False)
        child.wait_for(lambda c: PROBE in c.raw, what="the probe")
    child.settle()
    frame = typed_row(child, "".join(SAMPLES))
    assert frame == b"\r> ????????\x1b[K\r\x1b[11G", frame
    if answers == "none":
        assert QUESTION not in child.raw
    child.send("\r")
    assert child.report()["value"] == "".join(SAMPLES)


# -- real terminals ---------------------------------------------------------------------

SAMPLE_TEXT = "\u65e5\u672c\u8a9e \u00e9 " + SKIN_TONE + " " + FLAG + " " + JOINED + " " + BY_VARIATION
REAL_PROGRAM = """
import json, sys
from _kova_prompt import input as kin
value = kin.multiline_edit("> ", sys.argv[2], True)
with open(sys.argv[1], "w") as f:
    json.dump(value, f)
"""
# what each terminal answered here, and so how the text shows: kitty 0.26
# draws U+FE0F's and flags wide and a family as three, xterm 379 a skin tone
# apart, a flag as two narrow letters and a family as three
SHOWN = {
    "kitty": "\u65e5\u672c\u8a9e \u00e9 " + SKIN_TONE + " ? ?? ?",
    "xterm": "\u65e5\u672c\u8a9e \u00e9 ?? ? ?? " + BY_VARIATION,
}


@pytest.mark.terminals
@pytest.mark.parametrize("program", SHOWN)
def test_a_real_terminal_shows_the_kinds_it_draws_at_the_editors_width(x_terminal, tmp_path, program):
    source = tmp_path / "program.py"
    source.write_text(REAL_PROGRAM)
    report, answers, written = tmp_path / "report.json", tmp_path / "in.log", tmp_path / "out.log"
    # script(1) keeps what the program writes and what the terminal answers
    command = " ".join(shlex.quote(part) for part in [sys.executable, str(source), str(report), SAMPLE_TEXT])
    window = x_terminal(program, "emoji", ["script", "-q", "-f", "-I", str(answers), "-O", str(written),
                                           "-c", command], 60, 14)
    row = ("> " + SHOWN[program]).encode()
    wait(lambda: written.exists() and row in written.read_bytes(), f"the text drawn as {SHOWN[program]!r}")
    # the terminal's own answers to the samples agree with what is shown
    reported = [int(column) for column in re.findall(rb"\x1b\[1;(\d+)R", answers.read_bytes())][-len(SAMPLES):]
    shown = [w + 1 == column for w, column in zip(EDITOR_WIDTHS, reported)]
    # (the wide sample is not in the text: both draw it at 2 columns)
    assert shown == [True] + [sample in SHOWN[program] for sample in SAMPLES[1:]], reported
    window.keys("Home", "End")
    window.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == SAMPLE_TEXT

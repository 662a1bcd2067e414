"""print_above: the program's own output above the block, from any thread,
while the user types. The child prints what the test sends it through a FIFO,
from a thread of its own, while its main thread runs the editor."""

import errno
import fcntl
import json
import os
import re
import struct
import subprocess
import sys
import termios
import textwrap
import time

import pyte
import pytest

from clipboard_servers import LOADING
from ptyharness import KEYS, TIME_SCALE

# A thread that prints what arrives on the FIFO named by KOVA_PRINT_FIFO, one
# JSON command a line: {"text": str} (or {"bytes": latin-1 str}) printed in
# one call; {"stream": [str, ...]} printed piece by piece as fast as the
# thread can call; {"threads": n, "lines": m} n threads at once, each
# printing its m lines; "report": a name reported once done.
FEEDER = '''
import threading

def _print_commands():
    with open(os.environ["KOVA_PRINT_FIFO"], "rb") as commands:
        for line in commands:
            command = json.loads(line)
            if "text" in command:
                kin.print_above(command["text"])
            if "bytes" in command:
                kin.print_above(command["bytes"].encode("latin-1"))
            for piece in command.get("stream", ()):
                kin.print_above(piece)
            if "threads" in command:
                def lines(k, m=command["lines"]):
                    for i in range(m):
                        kin.print_above(f"t{k}-{i}\\n")
                threads = [threading.Thread(target=lines, args=(k,)) for k in range(command["threads"])]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
            if "report" in command:
                report(printed=command["report"])

threading.Thread(target=_print_commands, daemon=True).start()
'''


class Printer:
    """The test's end of the child's FIFO."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self.fd = None

    def send(self, **command):
        if self.fd is None:
            # the child's thread opens its end at start-up
            deadline = time.monotonic() + 10 * TIME_SCALE
            while True:
                try:
                    self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError as e:
                    if e.errno != errno.ENXIO or time.monotonic() > deadline:
                        raise
                    time.sleep(0.02)
            os.set_blocking(self.fd, True)
        os.write(self.fd, (json.dumps(command) + "\n").encode())

    def close(self):
        if self.fd is not None:
            os.close(self.fd)


@pytest.fixture
def printer(tmp_path):
    p = Printer(tmp_path / "print")
    yield p
    p.close()


def start(spawn_pty, printer, body='run(kin.multiline_input, "> ")', before="", rows=24, cols=40, env=None):
    script = FEEDER + textwrap.dedent(before) + textwrap.dedent(body)
    child = spawn_pty(script, rows=rows, cols=cols, env={"KOVA_PRINT_FIFO": str(printer.path), **(env or {})})
    child.wait_for(lambda c: any(row.startswith(">") for row in c.display()), what="the prompt")
    return child


def shows(rows, cursor=None):
    """A wait predicate: the screen's first rows are these (and the cursor there)."""
    def predicate(c):
        return c.display()[:len(rows)] == rows and (cursor is None or c.cursor() == cursor)
    return predicate


def all_rows(raw, cols, rows):
    """Every row the output left, scrolled off or on the screen, as a
    terminal with a long scrollback keeps them."""
    screen = pyte.HistoryScreen(cols, rows, history=100000, ratio=0.001)
    pyte.ByteStream(screen).feed(bytes(raw))
    text = [("".join(line[x].data for x in range(cols))).rstrip() for line in screen.history.top]
    return text + [row.rstrip() for row in screen.display]


# -- above the block ---------------------------------------------------------------------

def test_lines_and_a_streamed_line_stand_above_the_block(spawn_pty, printer):
    child = start(spawn_pty, printer, before='print("before")\n')
    child.send("abc")
    printer.send(text="first line\n")
    child.wait_for(shows(["before", "first line", "> abc"], (5, 2)), what="the line above the block")
    printer.send(text="Hello")
    child.wait_for(shows(["before", "first line", "Hello", "> abc"], (5, 3)), what="the unfinished line")
    # The line grows where it ends; the block stays, one redraw of nothing.
    mark = len(child.raw)
    printer.send(text=", wor")
    child.wait_for(shows(["before", "first line", "Hello, wor", "> abc"], (5, 3)), what="the line grown")
    assert bytes(child.raw[mark:]) == b"\r\x1b[1A\x1b[6G, wor\r\x1b[1B\r\r\x1b[6G"
    # past the width it wraps, and the block moves down
    printer.send(text="ld " + "x" * 40)
    child.wait_for(shows(["before", "first line", "Hello, world " + "x" * 27, "x" * 13, "> abc"], (5, 4)),
                   what="the line wrapped")
    child.send("d")
    child.wait_for(shows(["before", "first line", "Hello, world " + "x" * 27, "x" * 13, "> abcd"], (6, 4)))
    printer.send(text="\x1b[1;32mgreen\x1b[0m\nlast")
    child.wait_for(shows(["before", "first line", "Hello, world " + "x" * 27, "x" * 13 + "green", "last", "> abcd"],
                         (6, 5)),
                   what="the line ended")
    # the colour reached the terminal, and was off again for the block
    green = child.screen.buffer[3][13]
    assert (green.data, green.fg, green.bold) == ("g", "green", True)
    assert child.screen.buffer[5][2].fg == "default"
    child.key("enter")
    assert child.report() == {"value": "abcd", "attrs_restored": True}
    # the unfinished line stays above where the block went
    assert child.display()[4:6] == ["last", "> abcd"]
    assert child.cursor() == (0, 6)


def test_typing_during_a_fast_stream_loses_and_reorders_nothing(spawn_pty, printer):
    child = start(spawn_pty, printer, cols=80)
    # 2000 words, 12 to a line, each printed by a call of its own
    words = [f"w{i} " for i in range(2000)]
    pieces = [w + ("\n" if i % 12 == 11 else "") for i, w in enumerate(words)]
    lines = ["".join(words[k:k + 12]).rstrip() for k in range(0, 2000, 12)]
    typed = "".join(chr(ord("a") + i % 26) for i in range(300))
    # in ten parts, each printed by the child while the next keys are typed
    for part in range(10):
        printer.send(stream=pieces[part * 200:(part + 1) * 200], **({"report": "stream"} if part == 9 else {}))
        for ch in typed[part * 30:(part + 1) * 30]:
            child.send(ch, wait=False)
            child.read_for(0.001)
    assert child.report() == {"printed": "stream"}
    child.wait_for(lambda c: c.display()[c.cursor()[1]].endswith(typed[-20:]), what="every key drawn")
    child.key("enter")
    assert child.report() == {"value": typed, "attrs_restored": True}
    printed = [row for row in all_rows(child.raw, 80, 24) if row.startswith("w")]
    assert printed == lines


def test_text_from_several_threads_at_once(spawn_pty, printer):
    child = start(spawn_pty, printer, cols=60)
    printer.send(threads=4, lines=150, report="threads")
    child.send("typed while they print", wait=False)
    assert child.report() == {"printed": "threads"}
    child.wait_for(lambda c: c.display()[c.cursor()[1]] == "> typed while they print", what="the typed text")
    child.key("enter")
    assert child.report() == {"value": "typed while they print", "attrs_restored": True}
    rows = [row for row in all_rows(child.raw, 60, 24) if re.fullmatch(r"t\d-\d+", row)]
    # each line whole, once, and each thread's in its order
    for k in range(4):
        assert [row for row in rows if row.startswith(f"t{k}-")] == [f"t{k}-{i}" for i in range(150)]
    assert len(rows) == 600


@pytest.mark.parametrize("shape", ["lines", "one line"])
def test_a_100_kb_call(spawn_pty, printer, shape):
    child = start(spawn_pty, printer, cols=80)
    child.send("abc")
    if shape == "lines":
        lines = [f"L{k:05d} " + "." * 72 for k in range(1300)]
        text = "\n".join(lines) + "\nend"      # an unfinished last line
    else:
        text = "".join(f"{k:05d}" for k in range(20480))  # 100 KB, no line break
    printer.send(text=text, report="big")
    assert child.report() == {"printed": "big"}
    want_tail = "end" if shape == "lines" else text[-(len(text) % 80 or 80):]
    child.wait_for(lambda c: c.display()[c.cursor()[1] - 1] == want_tail and c.display()[c.cursor()[1]] == "> abc",
                   what="the text's end above the block")
    rows = all_rows(child.raw, 80, 24)
    block = rows.index("> abc")
    assert rows[block + 1:] == [""] * (len(rows) - block - 1)
    if shape == "lines":
        assert rows[:block] == lines + ["end"]
    else:
        assert "".join(rows[:block]) == text
    child.send("d\r")
    assert child.report() == {"value": "abcd", "attrs_restored": True}


def test_printing_while_a_clipboard_read_is_pending(spawn_pty, printer, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = start(spawn_pty, printer, env=slow_xclipboard.env, cols=60)
    child.send("ab" + KEYS["ctrl_v"])
    child.wait_for(shows(["> ab" + LOADING]))
    printer.send(text="news\nstill com")
    printer.send(text="ing")
    child.wait_for(shows(["news", "still coming", "> ab" + LOADING], (4 + len(LOADING), 2)),
                   what="the text above the block with its placeholder")
    child.send("Z")
    child.wait_for(shows(["news", "still coming", "> ab" + LOADING + "Z"]))
    slow_xclipboard.open_gate()
    child.wait_for(shows(["news", "still coming", "> abhelloZ"], (10, 2)), what="the paste landed")
    child.key("enter")
    assert child.report() == {"value": "abhelloZ", "attrs_restored": True}


# -- before, during and after a run ----------------------------------------------------

def test_before_during_and_after_a_run(spawn_pty, printer):
    before = '''
        import io
        # a buffered stdout: what print() left in it comes first
        sys.stdout = io.TextIOWrapper(io.BufferedWriter(io.FileIO(1, "w", closefd=False), 65536),
                                      write_through=False)
        print("buffered", end=" ")
        kin.print_above("first\\n")
        kin.print_above(b"open ")
    '''
    body = '''
        run(kin.multiline_input, "> ")
        kin.print_above("after\\n")
        report(done=True)
    '''
    child = start(spawn_pty, printer, before=before, body=body)
    # the unfinished line stays, the block starts below it
    child.wait_for(shows(["buffered first", "open", ">"], (2, 2)))
    child.send("typed")
    printer.send(text="line\n")
    child.wait_for(shows(["buffered first", "open line", "> typed"], (7, 2)), what="the line continued in the run")
    child.key("enter")
    assert child.report() == {"value": "typed", "attrs_restored": True}
    assert child.report() == {"done": True}
    assert child.display()[:4] == ["buffered first", "open line", "> typed", "after"]


def test_without_a_terminal_the_text_is_written_as_it_is(tmp_path):
    script = textwrap.dedent('''
        import os, sys
        from _kova_prompt import input as kin
        print("printed", end=" ")
        kin.print_above("a\\x1b[31mb\\n\\tc\\r\\n")
        kin.print_above(b"\\xff\\x00end")
        sys.stdout.flush()
        sys.stdout = None
        os.close(1)
        try:
            kin.print_above("x")
        except OSError as e:
            print(type(e).__name__, e.errno, file=sys.stderr)
    ''')
    p = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=60 * TIME_SCALE)
    assert p.stdout == b"printed a\x1b[31mb\n\tc\r\n\xff\x00end"
    assert p.stderr.decode().split() == ["OSError", str(errno.EBADF)]


def test_a_bytearray_resized_while_it_is_written_is_written_as_it_was(tmp_path):
    # Written to a pipe that is read only once another thread has emptied
    # the bytearray: the write, blocked on the full pipe, must not read the
    # memory the bytearray let go of.
    resized = tmp_path / "resized"
    script = textwrap.dedent(f'''
        import pathlib, sys, threading, time
        from _kova_prompt import input as kin
        data = bytearray(b"0123456789abcdef" * (1 << 18))
        def resize():
            time.sleep(0.5)
            data.clear()
            data.extend(b"x" * 100)
            pathlib.Path({str(resized)!r}).touch()
        threading.Thread(target=resize).start()
        try:
            kin.print_above(data)
        except OSError as e:
            print(type(e).__name__, e, file=sys.stderr)
    ''')
    with subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE) as p:
        try:
            first = p.stdout.read(1)
            deadline = time.monotonic() + 30 * TIME_SCALE
            while not resized.exists():
                assert time.monotonic() < deadline and p.poll() is None, "the bytearray was never resized"
                time.sleep(0.02)
            out = first + p.stdout.read()
            err = p.stderr.read()
        finally:
            p.kill()
    assert err == b""
    assert out == b"0123456789abcdef" * (1 << 18)


WAYS_OUT = {
    "enter": ("\r", {"value": "typed"}),
    "ctrl-d": ("\x04", {"value": "typed"}),
    "ctrl-c": ("\x03", {"error": "KeyboardInterrupt", "message": ""}),
    "time-out": ("", {"value": "KOVA_TIMEOUT_ERROR"}),
}


@pytest.mark.parametrize("way", WAYS_OUT)
def test_the_terminal_after_each_way_out(spawn_pty, printer, way):
    keys, result = WAYS_OUT[way]
    timeout = 3000 * TIME_SCALE if way == "time-out" else 0
    body = f'''
        run(kin.multiline_input, "> ", timeout_ms={int(timeout)})
        kin.print_above("after\\n")
        report(done=True)
    '''
    child = start(spawn_pty, printer, body=body)
    child.send("typed")
    printer.send(text="note\npart")
    child.wait_for(shows(["note", "part", "> typed"]))
    child.send(keys, wait=False)
    assert child.report(timeout=20) == {**result, "attrs_restored": True}
    assert child.report() == {"done": True}
    assert child.display()[:4] == ["note", "part", "> typed", "after"]
    # bracketed paste off once the block was left
    assert bytes(child.raw).endswith(b"\x1b[?2004lafter\r\n")
    assert child.wait_exit() == 0


# -- resizes, the user's editor ----------------------------------------------------------

def test_a_resize_during_the_stream_leaves_one_copy(spawn_pty, printer, tmp_path):
    """The pty harness cuts rows as xterm does; each state is compared with a
    fresh run that printed the same at the new size."""
    def run_at(cols, texts, p):
        child = start(spawn_pty, p, before='print("before")\n', cols=cols)
        child.send("abc")
        for t in texts[:-1]:
            p.send(text=t)
        p.send(text=texts[-1], report="printed")
        assert child.report() == {"printed": "printed"}
        return child.settle(quiet=0.3)

    texts = ["one line\n", "a streamed line of words " * 3]
    child = run_at(60, texts, printer)
    for cols, more in [(40, "and more "), (70, "then a lot more " * 4)]:
        child.resize(24, cols)
        texts.append(more)
        printer.send(text=more)
        reference_printer = Printer(tmp_path / f"ref-{cols}")
        reference = run_at(cols, texts, reference_printer)
        child.wait_for(lambda c: c.display() == reference.display() and c.cursor() == reference.cursor(),
                       what=f"the screen of a fresh run at {cols} columns")
        reference_printer.close()
    child.key("enter")
    assert child.report() == {"value": "abc", "attrs_restored": True}


def test_text_printed_while_the_users_editor_is_open_shows_when_it_closes(spawn_pty, printer, tmp_path):
    gate = tmp_path / "gate"
    editor = tmp_path / "ed"
    editor.write_text(f'#!/bin/sh\necho EDITOR-OPEN\nwhile [ ! -e "{gate}" ]; do sleep 0.05; done\n'
                      'printf "edited\\n" > "$1"\n')
    editor.chmod(0o700)
    child = start(spawn_pty, printer, env={"EDITOR": str(editor), "VISUAL": "", "TMPDIR": str(tmp_path)})
    printer.send(text="before the editor\nstream")
    child.wait_for(shows(["before the editor", "stream", ">"]))
    child.key("ctrl_g")
    child.wait_for("EDITOR-OPEN")
    printer.send(text="ing\nwhile it is open\n", report="queued")
    assert child.report() == {"printed": "queued"}
    child.read_for(0.5)
    assert "while it is open" not in child.text(), "drawn over the user's editor"
    gate.touch()
    # The block was taken off for the editor, whose output stands in its
    # place; the line goes on below that, in order, the block below it.
    child.wait_for(shows(["before the editor", "stream", "EDITOR-OPEN", "ing", "while it is open", "> edited"],
                         (8, 5)), what="the queued text, then the block")
    child.key("enter")
    assert child.report() == {"value": "edited", "attrs_restored": True}


# -- tmux: a terminal that re-wraps its lines, and a shell with job control --------------

PROGRAM = """
import json, os, sys
from _kova_prompt import input as kin

def report(**fields):
    with open(REPORT, "a") as f:
        f.write(json.dumps(fields) + "\\n")

os.environ["KOVA_PRINT_FIFO"] = FIFO
""" + FEEDER + """
print("before")
try:
    report(value=kin.multiline_input("> "))
except BaseException as e:
    report(error=repr(e))
"""


def tmux_program(tmp_path, name):
    path, report, fifo = tmp_path / f"{name}.py", tmp_path / f"{name}.json", tmp_path / f"{name}.fifo"
    printer = Printer(fifo)
    path.write_text(f"REPORT = {str(report)!r}\nFIFO = {str(fifo)!r}\n" + PROGRAM)
    return path, report, printer


def pane_size(term, name):
    """(columns, rows) of the pane's terminal, as its program reads them."""
    tty = term.run("display-message", "-p", "-t", name, "#{pane_tty}").strip()
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        rows, cols = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[:2]
    finally:
        os.close(fd)
    return cols, rows


def above_block(rows):
    """The row above the block's, when the block is drawn."""
    return rows[rows.index("> abc") - 1] if "> abc" in rows[1:] else ""


def reports(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def submitted(tmux_term, pane, report):
    """Enter in the pane, then what its program reported."""
    tmux_term.keys(pane, "Enter")
    tmux_term.wait_for(lambda: reports(report), "the report")
    return reports(report)


def test_a_resize_in_tmux_during_the_stream_leaves_one_copy(tmux_term, tmp_path):
    program, report, printer = tmux_program(tmp_path, "a")
    texts = ["one line\n", "a streamed line of words that wraps " * 3]
    tmux_term.start("a", [sys.executable, str(program)], 60, 14)
    tmux_term.wait_for(lambda: ">" in tmux_term.screen("a"), "the prompt")
    tmux_term.keys("a", "abc", literal=True)
    for t in texts:
        printer.send(text=t)
    tmux_term.wait_for(lambda: above_block(tmux_term.screen("a")).endswith("wraps"), "the stream above the block")
    try:
        for cols, more in [(35, "and more "), (70, "then more still " * 3)]:
            tmux_term.resize("a", cols, 14)
            # tmux re-flows its rows before it tells the program the new size:
            # text drawn in between is drawn for the old one, by any program
            tmux_term.wait_for(lambda: pane_size(tmux_term, "a") == (cols, 14), "the new size told")
            texts.append(more)
            printer.send(text=more)
            ref_program, _, ref_printer = tmux_program(tmp_path, f"ref{cols}")
            tmux_term.start(f"r{cols}", [sys.executable, str(ref_program)], cols, 14)
            tmux_term.wait_for(lambda: ">" in tmux_term.screen(f"r{cols}"), "the reference's prompt")
            tmux_term.keys(f"r{cols}", "abc", literal=True)
            for t in texts:
                ref_printer.send(text=t)
            tmux_term.wait_for(lambda: above_block(tmux_term.everything(f"r{cols}")).endswith(more.split()[-1]),
                               "the reference's stream")
            # scrollback and screen alike: everything once
            tmux_term.wait_for(lambda: tmux_term.everything("a") == tmux_term.everything(f"r{cols}"),
                               f"the rows of a fresh run at {cols} columns")
            ref_printer.close()
        assert submitted(tmux_term, "a", report) == [{"value": "abc"}]
    finally:
        printer.close()


def test_ctrl_z_in_tmux_while_streaming(tmux_term, tmp_path):
    program, report, printer = tmux_program(tmp_path, "a")
    tmux_term.env["PS1"] = "$ "
    tmux_term.start("sh", ["bash", "--norc", "--noprofile", "-i"], 60, 20)
    tmux_term.wait_for(lambda: any(row.startswith("$") for row in tmux_term.screen("sh")), "the shell's prompt")
    tmux_term.keys("sh", f"{sys.executable} {program}", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: ">" in tmux_term.screen("sh"), "the prompt")
    tmux_term.keys("sh", "abc", literal=True)
    try:
        printer.send(text="line\nstream")
        tmux_term.wait_for(lambda: above_block(tmux_term.screen("sh")) == "stream", "the stream")
        tmux_term.keys("sh", "C-z")
        tmux_term.wait_for(lambda: any("Stopped" in row for row in tmux_term.screen("sh")), "the shell's job report")
        tmux_term.keys("sh", "fg", "Enter")
        tmux_term.wait_for(lambda: tmux_term.screen("sh").count("> abc") == 2, "the block drawn again")
        printer.send(text="ed\nand on\n")
        tmux_term.wait_for(lambda: "and on" in tmux_term.screen("sh"), "the text after the stop")
        rows = [row for row in tmux_term.everything("sh") if row]
        start = rows.index("line")
        # the line stays above the block left behind; what follows comes
        # below the shell's lines, above the block drawn again
        assert rows[start:start + 3] == ["line", "stream", "> abc"], rows
        assert rows[-3:] == ["ed", "and on", "> abc"], rows
        assert rows.count("line") == 1 and rows.count("stream") == 1
        assert submitted(tmux_term, "sh", report) == [{"value": "abc"}]
    finally:
        printer.close()


def test_untrusted_text_in_tmux_draws_what_the_rows_hold(tmux_term, tmp_path):
    """Text that acts on a real terminal other than as it looks: each piece
    lands where the run believes, and nothing but text and colours reaches it."""
    program, report, printer = tmux_program(tmp_path, "a")
    tmux_term.start("a", [sys.executable, str(program)], 40, 24)
    tmux_term.wait_for(lambda: ">" in tmux_term.screen("a"), "the prompt")
    tmux_term.keys("a", "abc", literal=True)
    title = tmux_term.run("display-message", "-p", "-t", "a", "#{pane_title}")
    try:
        steps = [
            # a line feed after a line that fills its row, then a combining mark there
            ["x" * 40, "\n", "next line\n", "y" * 40, "\u0301", "\n"],
            # CAN aborts the OSC: what follows is text, and is counted
            ["A\x1b]0;\x18" + "B" * 45 + "\x07", "C", "D\n"],
            # a title, a clipboard write: dropped
            ["\x1b]2;set by the text\x07\x1b]52;c;aGVsbG8=\x07title?\n"],
        ]
        def drawn(**command):
            # One call at a time, each drawn before the next (calls that come
            # together are drawn as one text): the screen changes, or, where
            # it rightly does not (a line feed after a full row), a pause.
            before = tmux_term.screen("a")
            printer.send(**command)
            deadline = time.monotonic() + 0.5 * TIME_SCALE
            while tmux_term.screen("a") == before and time.monotonic() < deadline:
                time.sleep(0.02)

        for texts in steps:
            for t in texts:
                drawn(text=t)
        # bytes that are not UTF-8, one column each
        drawn(bytes=(b"\xff" * 30 + b"x").decode("latin-1"))
        drawn(bytes="y")
        drawn(text="\nend")
        tmux_term.wait_for(lambda: above_block(tmux_term.screen("a")) == "end", "the last text")
        rows = tmux_term.everything("a")
        start = rows.index("before") + 1
        assert rows[start:] == ["x" * 40, "next line", "y" * 39 + "y\u0301", "A" + "B" * 39, "B" * 6 + "CD",
                                "title?", "?" * 30 + "xy", "end", "> abc"], rows
        assert tmux_term.run("display-message", "-p", "-t", "a", "#{pane_title}") == title
        assert submitted(tmux_term, "a", report) == [{"value": "abc"}]
    finally:
        printer.close()

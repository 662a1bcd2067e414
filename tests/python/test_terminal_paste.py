"""The terminal's own paste (bracketed paste mode): kept whole, newlines included.

The test plays the terminal: it writes ESC [ 200 ~ <text> ESC [ 201 ~ to the
pty as a terminal does when the user pastes with its menu or Shift+Insert.
"""

import os
import threading
import time

import pytest

from ptyharness import ESC, KEYS

ON = b"\x1b[?2004h"
OFF = b"\x1b[?2004l"
START = ESC + "[200~"
END = ESC + "[201~"


def first_frame(child):
    # the first frame follows raw mode and the mode switch
    return child.wait_for(lambda c: b"\x1b[" in c.raw.removeprefix(ON), what="the first frame")


def editor(spawn_pty, call='kin.multiline_input("> ")', **kwargs):
    return first_frame(spawn_pty(f"run(lambda: {call})", **kwargs))


def paste(child, text):
    child.send(START + text + END, wait=False)


def write_slowly(fd, data, chunk=1 << 16):
    """Writes data to the pty from a thread: a large paste fills the pty's
    buffer, and the test must go on reading the editor's output meanwhile."""
    def run():
        view = memoryview(data)
        while view:
            n = os.write(fd, view[:chunk])
            view = view[n:]
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


@pytest.mark.parametrize("call, want_rows", [
    ('kin.multiline_input("> ")', ["> one", "two", "three"]),
    ('kin.multiline_edit("> ", "x", enter_newline=False)', ["> xone", "two", "three"]),
    ('kin.multiline_input_autoreturn("> ", ["no"])', ["> one", "two", "three"]),
], ids=["input", "edit", "autoreturn"])
def test_multi_line_paste_never_submits(spawn_pty, call, want_rows):
    child = editor(spawn_pty, call)
    # CR LF and lone CR as terminals send them: every one is a line feed, none is Enter
    paste(child, "one\r\ntwo\rthree")
    child.wait_for(lambda c: c.display()[:3] == want_rows and c.cursor() == (5, 2), what="the three lines")
    assert not child.has_reported(within=0.3), "the paste submitted the run"
    child.send(KEYS["enter"])
    want = "\n".join(want_rows)[2:]
    assert child.report() == {"value": want, "attrs_restored": True}


def test_long_paste_is_collapsed_returned_whole_and_deleted_as_one(spawn_pty):
    text = "".join(f"line {i:03} of the paste\n" for i in range(30))[:500]
    assert len(text) == 500
    child = editor(spawn_pty, cols=120)
    child.send("ab")
    paste(child, text)
    child.wait_for(lambda c: c.display()[0].startswith("> ab[line 000") and c.display()[0].endswith(" words]"),
                   what="the paste's label")
    assert child.display()[1] == ""  # one row: the newlines are inside the label
    child.send("c" + KEYS["enter"])
    assert child.report()["value"] == "ab" + text + "c"

    child = editor(spawn_pty, cols=120)
    child.send("ab")
    paste(child, text)
    child.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the paste's label")
    child.send(KEYS["ctrl_w"])
    child.wait_for(lambda c: c.display()[0] == "> ab", what="the paste deleted as one unit")
    child.send(KEYS["enter"])
    assert child.report()["value"] == "ab"


def test_paste_in_pieces_with_keys_inside_is_all_text(spawn_pty):
    child = editor(spawn_pty)
    # pauses far longer than the 20 ms a key's escape sequence may take,
    # an arrow key's bytes, Ctrl+C and Ctrl+D inside, the end marker cut in two
    pieces = [START + "up:", ESC + "[A", " stop:\x03\x04", "/clip" + ESC + "[20", "1~"]
    for piece in pieces:
        child.send(piece, wait=False)
        child.read_for(0.15)
    child.send("!", wait=False)
    child.wait_for(lambda c: c.display()[0].endswith("/clip!"), what="the key typed after the paste")
    assert "loading" not in child.text()  # "/clip" inside a paste is text, not a command
    child.send(KEYS["enter"])
    assert child.report() == {"value": "up:\x1b[A stop:\x03\x04/clip!", "attrs_restored": True}


def test_paste_without_its_end_lands_after_a_pause(spawn_pty):
    child = editor(spawn_pty)
    child.send(START + "lost end\rsecond line", wait=False)
    child.wait_for(lambda c: c.display()[:2] == ["> lost end", "second line"], timeout=10,
                   what="the paste landed without its end marker")
    child.send("!" + KEYS["enter"])
    assert child.report()["value"] == "lost end\nsecond line!"


def test_paste_matching_an_option_returns_it(spawn_pty):
    child = editor(spawn_pty, 'kin.multiline_input_autoreturn("? ", ["yes", "no"])')
    paste(child, "yes")
    assert child.report() == {"value": "yes", "attrs_restored": True}


def test_ten_megabyte_paste_arrives_whole(spawn_pty):
    text = "".join(f"{i:09}\n" for i in range(1_000_000))
    child = spawn_pty('run(lambda: len(kin.multiline_input("> ")))\n'
                      'report(value=kin.multiline_input("> "))')
    first_frame(child)
    writer = write_slowly(child.master, (START + text + END + "\r").encode())
    assert child.report(timeout=120) == {"value": len(text), "attrs_restored": True}
    writer.join(10)
    # the bytes after the paste were the next key: the next run starts clean
    child.send("ok\r", wait=False)
    assert child.report() == {"value": "ok"}


def test_mode_is_on_for_the_run_and_off_at_every_ending(spawn_pty):
    endings = [
        ("submit", "kin.multiline_input('> ')", lambda c: c.send("a" + KEYS["enter"])),
        ("interrupt", "kin.multiline_input('> ')", lambda c: c.send("a" + KEYS["ctrl_c"])),
        ("time-out", "kin.multiline_input('> ', timeout_ms=300)", lambda c: None),
    ]
    for name, call, finish in endings:
        child = editor(spawn_pty, call)
        assert child.raw.startswith(ON), name  # switched on before the first frame
        finish(child)
        child.report()
        child.read_for(0.2)
        raw = bytes(child.raw)
        # off once, last, after the frame is left: "\r\n" ends the block
        assert raw.count(ON) == 1 and raw.count(OFF) == 1, name
        assert raw.endswith(b"\r\n" + OFF), (name, raw[-40:])


def test_mode_is_off_after_an_error(spawn_pty):
    # keys come from a second terminal that hangs up; the output stays readable
    keys_master, keys_slave = os.openpty()
    script = """
        try:
            kin.multiline_input("> ")
        except RuntimeError as e:
            report(error=str(e))
    """
    try:
        child = first_frame(spawn_pty(script, stdin=keys_slave))
        os.close(keys_slave)
        keys_slave = -1
        os.write(keys_master, b"ab")
        child.wait_for(lambda c: c.display()[0] == "> ab", what="the typed keys")
        os.close(keys_master)
        keys_master = -1
        assert child.report() == {"error": "read: Input/output error"}
        child.read_for(0.2)
        raw = bytes(child.raw)
        assert raw.startswith(ON) and raw.count(OFF) == 1
        assert raw.endswith(OFF)  # the frame is not left after an error; the mode still goes off
    finally:
        for fd in (keys_master, keys_slave):
            if fd >= 0:
                os.close(fd)

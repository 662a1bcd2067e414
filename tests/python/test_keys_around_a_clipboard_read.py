"""The paste keys, and a placeholder deleted while its read is in flight.

The clipboard is a fake Termux reader (the child claims to run in Termux, so
that tool comes first): call n of the tool waits until the test releases it
with a text, so each read stays in flight exactly as long as a test needs.
(The pastes themselves are tested through the real xclip in test_clipboard_paste.py.)
"""

import os
import pathlib
import time

import pytest

from clipboard_servers import LOADING
from ptyharness import k, ESC, KEYS


FAKE_TOOL = """#!/bin/sh
# call n waits for release<n>, prints content<n>, then marks done<n>
dir=$(dirname "$0")
n=$(( $(cat "$dir/calls") + 1 ))
# renamed into place: a reader never sees the file half written
echo "$n" > "$dir/calls.$$" && mv "$dir/calls.$$" "$dir/calls"
i=0
while [ ! -e "$dir/release$n" ] && [ $i -lt 1200 ]; do sleep 0.025; i=$((i + 1)); done
cat "$dir/content$n" 2>/dev/null
touch "$dir/done$n"
"""


class FakeClipboard:
    def __init__(self, directory):
        self.dir = pathlib.Path(directory)
        tool = self.dir / "termux-clipboard-get"
        tool.write_text(FAKE_TOOL)
        tool.chmod(0o755)
        (self.dir / "calls").write_text("0\n")
        self.env = {"PATH": f"{self.dir}:/usr/bin:/bin", "TERMUX_VERSION": "0.118"}

    def release(self, n, text):
        data = text.encode() if isinstance(text, str) else text
        (self.dir / f"content{n}").write_bytes(data)
        (self.dir / f"release{n}").touch()

    def calls(self):
        return int((self.dir / "calls").read_text())

    def wait_done(self, n, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not (self.dir / f"done{n}").exists():
            assert time.monotonic() < deadline, f"clipboard read {n} never finished"
            time.sleep(0.02)


def wait_until(condition, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"never: {what}"
        time.sleep(0.02)


@pytest.fixture
def fake_clipboard(tmp_path):
    return FakeClipboard(tmp_path)


def editor(spawn_pty, clip, call='kin.multiline_input("> ")', **kwargs):
    child = spawn_pty(f"run(lambda: {call})", env=clip.env, **kwargs)
    return child.wait_for(lambda c: c.raw, what="the first frame")


CSI_U_CTRL_V = ESC + "[118;5u"
CSI_U_CTRL_SHIFT_V = ESC + "[86;6u"


@pytest.mark.parametrize("paste_key", [k("ctrl_v"), CSI_U_CTRL_V, CSI_U_CTRL_SHIFT_V],
                         ids=["ctrl-v", "csi-u-ctrl-v", "csi-u-ctrl-shift-v"])
def test_paste_keys(spawn_pty, fake_clipboard, paste_key):
    child = editor(spawn_pty, fake_clipboard)
    child.send("ab" + k("left") + paste_key)
    child.wait_for(lambda c: c.display()[0] == "> a" + LOADING + "b", what="the placeholder at the cursor")
    fake_clipboard.release(1, "hello")
    child.wait_for(lambda c: c.display()[0] == "> ahellob" and c.cursor() == (8, 0), what="the landed paste")
    child.send("\r")
    assert child.report() == {"value": "ahellob", "attrs_restored": True}


@pytest.mark.parametrize("delete", [k("ctrl_w"), k("left", "ctrl_delete")], ids=["ctrl-w-after", "ctrl-delete-before"])
def test_deleted_placeholder_drops_the_paste(spawn_pty, fake_clipboard, delete):
    child = editor(spawn_pty, fake_clipboard)
    child.send("ab" + k("ctrl_v"))
    child.wait_for(LOADING)
    wait_until(lambda: fake_clipboard.calls() == 1, "the first read's tool started")
    child.send(delete)
    child.wait_for(lambda c: c.display()[0] == "> ab", what="the placeholder deleted")
    child.send("xyz")
    child.wait_for(lambda c: c.display()[0] == "> abxyz", what="typing after the deletion")
    # The read is dropped with its placeholder, its tool stopped: a new
    # Ctrl+V starts another read at once, and the first text never lands.
    child.send(k("ctrl_v"))
    child.wait_for(lambda c: c.display()[0] == "> abxyz" + LOADING, what="a second read")
    wait_until(lambda: fake_clipboard.calls() == 2, "the second read's tool started")
    fake_clipboard.release(1, "FIRST")
    fake_clipboard.release(2, "SECOND")
    child.wait_for(lambda c: c.display()[0] == "> abxyzSECOND", what="the second paste")
    child.send("\r")
    assert child.report()["value"] == "abxyzSECOND"


@pytest.mark.parametrize("typed, pasted, want_after_undo", [
    ("ab" + k("ctrl_v"), "> abhello", "> ab"),       # back to before the paste key
    ("ab /clip", "> ab hello", "> ab /clip"),        # back to the typed command
], ids=["ctrl-v", "clip-command"])
def test_undo_takes_back_a_clipboard_paste_once_it_has_landed(spawn_pty, fake_clipboard, typed, pasted,
                                                               want_after_undo):
    opened = fake_clipboard.dir / "editor-opened"
    script = fake_clipboard.dir / "ed"
    script.write_text(f"#!/bin/sh\ntouch {opened}\n")
    script.chmod(0o755)
    fake_clipboard.env["EDITOR"] = str(script)
    child = editor(spawn_pty, fake_clipboard)
    child.send(typed)
    child.wait_for(LOADING)
    # while the read is in flight, undo and the external editor leave the placeholder alone
    child.send(k("undo", "ctrl_g"))
    child.read_for(0.3)
    assert LOADING in child.display()[0]
    assert not opened.exists()
    fake_clipboard.release(1, "hello")
    child.wait_for(lambda c: c.display()[0] == pasted, what="the landed paste")
    child.send(k("undo"))
    child.wait_for(lambda c: c.display()[0] == want_after_undo and c.cursor() == (len(want_after_undo), 0),
                   what="the paste undone")
    child.send(k("undo"))
    child.wait_for(lambda c: c.display()[0] == ">", what="the typing undone")
    child.send("\r")
    assert child.report()["value"] == ""


def test_a_clipboard_text_not_utf8_lands_as_replacement_characters(spawn_pty, fake_clipboard):
    # a clipboard in Latin-1, and a C1 control that must not reach the terminal
    child = editor(spawn_pty, fake_clipboard)
    child.send(k("ctrl_v"))
    child.wait_for(LOADING)
    fake_clipboard.release(1, b"caf\xe9 \x9b" + b"2J")
    child.wait_for(lambda c: c.display()[0] == "> caf\ufffd \ufffd2J", what="the landed paste")
    child.send("\r")
    assert child.report() == {"value": "caf\ufffd \ufffd2J", "attrs_restored": True}
    bytes(child.raw).decode("utf-8")


def test_a_tool_that_reads_its_input_takes_none_of_the_keys(spawn_pty, fake_clipboard):
    # A wrapper that reads its standard input to the end before it answers:
    # given the terminal, it would take the keys or, in a group of its own,
    # be stopped by SIGTTIN until its time limit.
    tool = fake_clipboard.dir / "termux-clipboard-get"
    tool.write_text(FAKE_TOOL.replace('dir=$(dirname "$0")\n', 'dir=$(dirname "$0")\ncat > "$dir/input"\n', 1))
    child = editor(spawn_pty, fake_clipboard)
    child.send("ab" + k("ctrl_v"))
    child.wait_for(LOADING)
    child.send("cd")
    child.wait_for(lambda c: c.display()[0] == "> ab" + LOADING + "cd", what="keys typed while the read is on")
    fake_clipboard.release(1, "hello")
    child.wait_for(lambda c: c.display()[0] == "> abhellocd", what="the landed paste")
    child.send("\r")
    assert child.report() == {"value": "abhellocd", "attrs_restored": True}
    assert (fake_clipboard.dir / "input").read_bytes() == b""

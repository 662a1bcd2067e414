"""Clipboard pastes inside the editor, end to end.

The clipboard is a fake Termux reader (the process claims to run in Termux,
so that tool comes first): call n of the tool waits until the test releases
it with a text, which lets a test hold a read in flight for as long as it
needs without any timing guesses.
"""

import os
import pathlib
import time

import pytest

from ptyharness import ESC, KEYS

LOADING = "[loading clipboard...]"

FAKE_TOOL = """#!/bin/sh
# call n waits for release<n>, prints content<n>, then marks done<n>
dir=$(dirname "$0")
n=$(( $(cat "$dir/calls") + 1 ))
echo "$n" > "$dir/calls"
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


@pytest.fixture
def fake_clipboard(tmp_path):
    return FakeClipboard(tmp_path)


def editor(spawn_pty, clip, call='kin.multiline_input("> ")', **kwargs):
    child = spawn_pty(f"run(lambda: {call})", env=clip.env, **kwargs)
    return child.wait_for(lambda c: c.raw, what="the first frame")


def k(*names):
    return "".join(KEYS[n] for n in names)


CSI_U_CTRL_V = ESC + "[118;5u"
CSI_U_CTRL_SHIFT_V = ESC + "[86;6u"


@pytest.mark.parametrize(
    "before,paste_key,loading_row,content,landed_row,cursor_x,want",
    [
        ("ab" + k("left"), k("ctrl_v"), "> a[loading clipboard...]b", "hello", "> ahellob", 8, "ahellob"),
        ("", CSI_U_CTRL_V, "> [loading clipboard...]", "hello", "> hello", 7, "hello"),
        ("", CSI_U_CTRL_SHIFT_V, "> [loading clipboard...]", "hello", "> hello", 7, "hello"),
        ("abc", "/clip", "> abc[loading clipboard...]", "hello", "> abchello", 10, "abchello"),
        ("ab" + k("left"), "/clip", "> a[loading clipboard...]b", "", "> ab", 3, "ab"),
        ("x", k("ctrl_v"), "> x[loading clipboard...]", "a\r\nb\rc\n", "> xa", None, "xa\nb\nc"),
    ],
    ids=["ctrl-v-mid-text", "csi-u-ctrl-v", "csi-u-ctrl-shift-v", "typed-clip", "empty-clipboard", "crlf"],
)
def test_paste_lands_where_the_cursor_was(spawn_pty, fake_clipboard, before, paste_key, loading_row, content,
                                          landed_row, cursor_x, want):
    child = editor(spawn_pty, fake_clipboard)
    child.send(before + paste_key)
    child.wait_for(lambda c: c.display()[0] == loading_row, what=repr(loading_row))
    fake_clipboard.release(1, content)
    if cursor_x is None:
        child.wait_for(lambda c: c.display()[0] == landed_row, what=repr(landed_row))
    else:
        child.wait_for(lambda c: c.display()[0] == landed_row and c.cursor() == (cursor_x, 0),
                       what=f"{landed_row!r} with the cursor at column {cursor_x}")
    child.send("\r")
    assert child.report() == {"value": want, "attrs_restored": True}


@pytest.mark.parametrize(
    "size,label",
    [
        (120, None),
        (121, "[" + "x" * 24 + " ...... " + "x" * 36 + ": 24 words]"),
        (500, "[" + "x" * 24 + " ...... " + "x" * 36 + ": 98 words]"),
    ],
)
def test_long_paste_is_shown_collapsed(spawn_pty, fake_clipboard, size, label):
    child = editor(spawn_pty, fake_clipboard, cols=200)
    child.send("a" + k("ctrl_v") + "b")
    child.wait_for(LOADING)
    fake_clipboard.release(1, "x" * size)
    want_row = "> a" + ("x" * size if label is None else label) + "b"
    child.wait_for(lambda c: "".join(c.display()).startswith(want_row), what=repr(want_row))
    # the paste is one unit for the cursor: Left from after it lands before it
    child.send(k("left", "left") + "|\r")
    out = child.report()
    want = "a|" + "x" * size + "b" if label else "a" + "x" * (size - 1) + "|xb"
    assert out == {"value": want, "attrs_restored": True}


def test_paste_keys_while_a_read_is_pending_do_nothing(spawn_pty, fake_clipboard):
    child = editor(spawn_pty, fake_clipboard)
    child.send(k("ctrl_v"))
    child.wait_for(LOADING)
    child.send(k("ctrl_v") + CSI_U_CTRL_V + "/clip")
    child.wait_for(lambda c: c.display()[0] == "> " + LOADING + "/clip", what="/clip as plain text")
    fake_clipboard.release(1, "X")
    child.wait_for(lambda c: c.display()[0] == "> X/clip", what="the landed paste")
    child.send("\r")
    assert child.report()["value"] == "X/clip"
    assert fake_clipboard.calls() == 1


@pytest.mark.parametrize(
    "keys,want",
    [
        (k("ctrl_up") + "XY", "XYabhi"),  # typed before: the placeholder moves
        ("cd", "abhicd"),                  # typed after: it stays
    ],
    ids=["before", "after"],
)
def test_typing_while_the_read_runs(spawn_pty, fake_clipboard, keys, want):
    child = editor(spawn_pty, fake_clipboard)
    child.send("ab" + k("ctrl_v"))
    child.wait_for(LOADING)
    child.send(keys)
    child.wait_for(lambda c: keys[-1] in c.display()[0], what="the typed keys")
    fake_clipboard.release(1, "hi")
    child.wait_for(lambda c: "hi" in c.display()[0], what="the landed paste")
    child.send(k("ctrl_d"))
    assert child.report()["value"] == want


@pytest.mark.parametrize("command,want", [(k("ctrl_v"), "abc[...]"), ("/clip", "abc/clip")],
                         ids=["ctrl-v", "typed-clip"])
def test_submit_while_pending_waits_for_the_read_and_keeps_the_placeholder(spawn_pty, fake_clipboard, command, want):
    child = editor(spawn_pty, fake_clipboard)
    child.send("abc" + command)
    child.wait_for(LOADING)
    child.send("\r")
    assert not child.has_reported(within=0.5), "returned while the clipboard read was still running"
    fake_clipboard.release(1, "late")
    assert child.report() == {"value": want, "attrs_restored": True}
    assert child.cursor() == (0, 1)


def test_time_out_waits_for_a_pending_read_and_counts_from_its_landing(spawn_pty, fake_clipboard):
    child = editor(spawn_pty, fake_clipboard, call='kin.multiline_input("> ", 400)')
    child.send(k("ctrl_v"))
    child.wait_for(LOADING)
    assert not child.has_reported(within=1.5), "timed out while a paste was pending"
    fake_clipboard.release(1, "landed")
    assert child.report() == {"value": "KOVA_TIMEOUT_ERROR", "attrs_restored": True}
    assert child.display()[0] == "> landed"


@pytest.mark.parametrize("delete", [k("ctrl_w"), k("left", "ctrl_delete")], ids=["ctrl-w-after", "ctrl-delete-before"])
def test_deleted_placeholder_drops_the_paste(spawn_pty, fake_clipboard, delete):
    child = editor(spawn_pty, fake_clipboard)
    child.send("ab" + k("ctrl_v"))
    child.wait_for(LOADING)
    child.send(delete)
    child.wait_for(lambda c: c.display()[0] == "> ab", what="the placeholder deleted")
    child.send("xyz")
    child.wait_for(lambda c: c.display()[0] == "> abxyz", what="typing after the deletion")
    fake_clipboard.release(1, "FIRST")
    fake_clipboard.wait_done(1)
    # Ctrl+V does nothing until the dropped read is over; then it starts a new one.
    deadline = time.monotonic() + 10
    while LOADING not in child.text():
        assert time.monotonic() < deadline, "a new paste never started"
        child.send(k("ctrl_v"))
        child.read_for(0.3)
    fake_clipboard.release(2, "SECOND")
    child.wait_for(lambda c: c.display()[0] == "> abxyzSECOND", what="the second paste")
    child.send("\r")
    assert child.report()["value"] == "abxyzSECOND"

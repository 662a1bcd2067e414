"""Ctrl+G and Ctrl+X Ctrl+E: the whole text in the user's own editor.

EDITOR is a small shell script that logs what it saw (its arguments, the
terminal's attributes, the file's name, mode and content) and writes a new
content, or fails.
"""

import json
import os
import shutil
import sys
import time

import pytest

from needs import need_tools
from ptyharness import KEYS

CALLS = {
    "input": 'kin.multiline_input("> ", timeout_ms=TIMEOUT)',
    "edit": 'kin.multiline_edit("> ", "", timeout_ms=TIMEOUT)',
    "autoreturn": 'kin.multiline_input_autoreturn("> ", ["never"], timeout_ms=TIMEOUT)',
}

# Reports the terminal's attributes as `stty -g` prints them, then runs the editor.
SCRIPT = """
import subprocess
TIMEOUT = {timeout}
report(before=subprocess.run([{stty!r}, "-g"], capture_output=True, text=True).stdout)
run(lambda: {call})
"""
STTY = shutil.which("stty")


@pytest.fixture
def editor_script(tmp_path):
    """editor_script(body) -> env running body as $EDITOR, with the file in $2."""
    def make(body):
        script = tmp_path / "ed"
        script.write_text(
            "#!/bin/sh\n"
            f'log="{tmp_path}/log"\n'
            'printf "%s\\n" "$1" "$2" > "$log"\n'
            'stty -g >> "$log"\n'
            'stat -c %a "$2" >> "$log"\n'
            'cp "$2" "$log.content"\n'
            + body + "\n")
        script.chmod(0o700)
        # the flag shows that the command is run by a shell, as EDITOR="code --wait" needs
        return {"EDITOR": f"{script} --flag", "VISUAL": "", "TMPDIR": str(tmp_path)}
    return make


def start(spawn_pty, env, call="input", timeout=0, cols=80):
    child = spawn_pty(SCRIPT.format(call=CALLS[call], timeout=timeout, stty=STTY), env=env, cols=cols)
    before = child.report()["before"].strip()
    child.wait_for(lambda c: c.display()[0] == ">", what="the first frame")
    return child, before


def log_of(tmp_path):
    flag, path, attrs, mode = (tmp_path / "log").read_text().splitlines()
    return {"flag": flag, "path": path, "attrs": attrs, "mode": mode,
            "content": (tmp_path / "log.content").read_text()}


@pytest.mark.parametrize("call", CALLS)
def test_the_text_comes_back_as_the_editor_saved_it(spawn_pty, editor_script, tmp_path, call):
    env = editor_script('echo EDITOR-RAN; printf "new text\\nfrom the editor\\n" > "$2"')
    child, before = start(spawn_pty, env, call)
    child.send("old")
    child.key("ctrl_n")
    child.send("text")
    child.key("ctrl_g")
    # the block was taken off before the editor: its output stands where the block was
    child.wait_for(lambda c: c.display()[:4] == ["EDITOR-RAN", "> new text", "from the editor", ""]
                   and c.cursor() == (15, 2),
                   what="the editor's result drawn below its output, once")
    seen = log_of(tmp_path)
    assert seen["flag"] == "--flag"
    assert seen["path"].startswith(str(tmp_path) + "/") and seen["path"].endswith(".md")
    assert seen["mode"] == "600"
    assert seen["content"] == "old\ntext\n"
    assert seen["attrs"] == before, "the editor ran with the attributes from before the run"
    assert not os.path.exists(seen["path"])
    # bracketed paste was off while the editor ran, and on again after
    raw = bytes(child.raw)
    ran = raw.index(b"EDITOR-RAN")
    assert raw.rfind(b"\x1b[?2004l", 0, ran) > raw.rfind(b"\x1b[?2004h", 0, ran)
    assert raw.find(b"\x1b[?2004h", ran) > ran
    child.send("!")
    child.key("ctrl_d")
    assert child.report() == {"value": "new text\nfrom the editor!", "attrs_restored": True}


def test_ctrl_x_ctrl_e_opens_the_editor_and_ctrl_x_alone_does_nothing(spawn_pty, editor_script):
    env = editor_script('printf "edited" > "$2"')
    child, _ = start(spawn_pty, env)
    child.send(KEYS["ctrl_x"] + "a")
    child.wait_for(lambda c: c.display()[0] == "> a", what="the key after Ctrl+X typed")
    child.send(KEYS["ctrl_x"] + KEYS["ctrl_e"])
    child.wait_for(lambda c: c.display()[:2] == ["> edited", ""] and c.cursor() == (8, 0),
                   what="the edited text, drawn anew in its place")
    child.key("enter")
    assert child.report()["value"] == "edited"


def test_a_file_saved_in_latin1_comes_back_with_replacement_characters(spawn_pty, editor_script):
    env = editor_script(r'printf "caf\351 \233" > "$2"')
    child, _ = start(spawn_pty, env)
    child.key("ctrl_g")
    child.wait_for(lambda c: c.display()[:2] == ["> caf\ufffd \ufffd", ""], what="the text drawn anew")
    child.key("enter")
    assert child.report()["value"] == "caf\ufffd \ufffd"
    bytes(child.raw).decode("utf-8")


def test_an_unchanged_file_keeps_the_collapsed_paste(spawn_pty, editor_script, tmp_path):
    env = editor_script("true")
    child, _ = start(spawn_pty, env, cols=200)
    pasted = "".join(f"pasted line {i}\n" for i in range(20))
    child.send("a\x1b[200~" + pasted + "\x1b[201~", wait=False)
    child.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the label")
    row = child.display()[0]
    child.key("ctrl_up", "ctrl_g")
    child.wait_for(lambda c: (tmp_path / "log.content").exists() and c.display().count(row) == 1
                   and c.cursor() == (len(row), 0),
                   what="the editor run, the same label drawn again in its place, the cursor at the end")
    assert log_of(tmp_path)["content"] == "a" + pasted + "\n", "the paste is written out in full"
    child.key("enter")
    assert child.report()["value"] == "a" + pasted


@pytest.mark.parametrize("body", ['echo changed > "$2"; exit 1', 'rm "$2"'], ids=["exit-1", "file-gone"])
def test_a_failing_editor_changes_nothing_but_rings_the_bell(spawn_pty, editor_script, tmp_path, body):
    env = editor_script(body)
    child, before = start(spawn_pty, env)
    child.send("keep me")
    child.key("left")
    bells = child.raw.count(b"\x07")
    child.key("ctrl_g")
    child.wait_for(lambda c: c.raw.count(b"\x07") > bells, what="the bell")
    child.wait_for(lambda c: c.display()[:2] == ["> keep me", ""] and c.cursor() == (8, 0),
                   what="the text as it was, drawn again in its place")
    assert not os.path.exists(log_of(tmp_path)["path"])
    child.key("enter")
    assert child.report() == {"value": "keep me", "attrs_restored": True}


def test_no_editor_anywhere_rings_the_bell(spawn_pty, tmp_path):
    env = {"EDITOR": "", "VISUAL": "", "PATH": str(tmp_path), "TMPDIR": str(tmp_path)}
    child, _ = start(spawn_pty, env)
    child.send("text")
    child.key("ctrl_g")
    child.wait_for(lambda c: b"\x07" in c.raw, what="the bell")
    assert os.listdir(tmp_path) == [], "no file left behind"
    child.key("enter")
    assert child.report()["value"] == "text"


def test_the_idle_time_out_waits_for_the_editor(spawn_pty, editor_script):
    env = editor_script('sleep 2; printf "late" > "$2"')
    child, _ = start(spawn_pty, env, timeout=1500)
    child.key("ctrl_g")
    child.wait_for(lambda c: "> late" in c.display(), what="the editor's text")
    # the idle time counts again from the editor's end, not from Ctrl+G
    child.key("enter")
    assert child.report()["value"] == "late"


# -- real editors in tmux: the block comes back in place, once ----------------------

# Each appends " more" to the first line, saves and quits; "script" writes
# nothing to the terminal.
REAL_EDITORS = {
    "vim": ("vim -u NONE -i NONE -N", lambda c: any(row.startswith("~") for row in c), [
        ("A",), (" more",), ("Escape",), (":wq",), ("Enter",)]),
    "nano": ("nano -I -t", lambda c: any("^X Exit" in row for row in c), [
        ("End",), (" more",), ("C-x",)]),
    "script": ("sed -i s/$/\\ more/", lambda c: True, []),
}

PROGRAM = '''
import json, termios
from _kova_prompt import input as kin
print("before 1")
print("before 2")
before = termios.tcgetattr(0)
value = kin.multiline_input("> ")
with open({report!r}, "w") as f:
    json.dump({{"value": value, "attrs_restored": termios.tcgetattr(0) == before}}, f)
'''


@pytest.mark.parametrize("editor", REAL_EDITORS)
def test_the_block_comes_back_in_place_after_a_real_editor(tmux_term, tmp_path, editor):
    command, opened, keys = REAL_EDITORS[editor]
    need_tools(command.split()[0])
    report = tmp_path / "report.json"
    program = tmp_path / "program.py"
    program.write_text(PROGRAM.format(report=str(report)))
    tmux_term.env.update(EDITOR=command, VISUAL="", TMPDIR=str(tmp_path))
    tmux_term.start("a", [sys.executable, str(program)], 60, 12)
    tmux_term.wait_for(lambda: ">" in tmux_term.screen("a"), "the first frame")
    tmux_term.keys("a", "draft", literal=True)
    text = "draft"
    for call in range(3):
        tmux_term.keys("a", "C-g")
        tmux_term.wait_for(lambda: opened(tmux_term.screen("a")), f"{editor} on the screen, call {call + 1}")
        for step in keys:
            tmux_term.keys("a", *step, literal=step[0].startswith((" ", ":")))
        text += " more"
        # three calls leave one block, where the first one stood
        tmux_term.wait_for(lambda: tmux_term.everything("a") == ["before 1", "before 2", f"> {text}"]
                           and tmux_term.cursor("a")[:2] == (len(text) + 2, 2),
                           f"one block with {text!r} after call {call + 1}")
    tmux_term.keys("a", "C-d")
    tmux_term.wait_for(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == {"value": text, "attrs_restored": True}

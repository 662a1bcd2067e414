"""The enhanced keyboard: asked for at the start of a run, switched on where
the terminal answers, given back on every way out."""

import os
import signal
import termios

import pytest

from ptyharness import ESC

QUERY = b"\x1b[?u\x1b[c"
KITTY_ANSWER = ESC + "[?0u" + ESC + "[?62;22c"
DA_ONLY = ESC + "[?62;22c"
KITTY_ON, KITTY_OFF = b"\x1b[>5u", b"\x1b[<u"
MOK_ON, MOK_OFF = b"\x1b[>4;1m", b"\x1b[>4m"
SHIFT_ENTER = {"kitty": ESC + "[13;2u", "mok": ESC + "[27;2;13~"}
CTRL_ENTER = {"kitty": ESC + "[13;5u", "mok": ESC + "[27;5;13~"}
CTRL_C = {"kitty": ESC + "[99;5u", "mok": ESC + "[27;5;99~"}
MODES = {
    # mode: (environment, the answer typed back, on, off)
    "kitty": ({}, KITTY_ANSWER, KITTY_ON, KITTY_OFF),
    "mok": ({"XTERM_VERSION": "XTerm(379)"}, DA_ONLY, MOK_ON, MOK_OFF),
}


def answered(spawn_pty, script, mode, before="", **kwargs):
    env, answer, on, _ = MODES[mode]
    child = spawn_pty(script, env={**env, **kwargs.pop("env", {})}, **kwargs)
    child.wait_for(lambda c: QUERY in c.raw, what="the keyboard query")
    # the answer arrives among typed keys
    child.send(before + answer, wait=False)
    child.wait_for(lambda c: on in c.raw, what="the keyboard switched on")
    return child


def on_and_off(raw, mode):
    _, _, on, off = MODES[mode]
    return raw.count(on), raw.count(off), raw.rfind(off) > raw.rfind(on)


@pytest.mark.parametrize("mode", MODES)
def test_new_line_keys_and_enter_in_the_enhanced_forms(spawn_pty, mode):
    child = answered(spawn_pty, 'run(kin.multiline_input, "> ")', mode, before="ab")
    # plain Enter in kitty's form submits, as CR does
    enter = ESC + "[13u" if mode == "kitty" else "\r"
    child.send("c" + SHIFT_ENTER[mode] + "d" + CTRL_ENTER[mode] + "e" + enter)
    assert child.report() == {"value": "abc\nd\ne", "attrs_restored": True}
    assert on_and_off(bytes(child.raw), mode) == (1, 1, True)


def test_no_answer_keeps_the_legacy_keys_and_writes_nothing_more(spawn_pty):
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: QUERY in c.raw, what="the keyboard query")
    child.send("ab\r")
    assert child.report() == {"value": "ab", "attrs_restored": True}
    raw = bytes(child.raw)
    assert raw.count(QUERY) == 1
    assert b"\x1b[>" not in raw and b"\x1b[<" not in raw


def test_the_user_keeps_the_legacy_keyboard(spawn_pty):
    child = spawn_pty('run(kin.multiline_input, "> ")', env={"KOVA_PROMPT_LEGACY_KEYS": "1"})
    child.wait_for(">")
    child.send(KITTY_ANSWER + "ab\r")
    assert child.report() == {"value": "ab", "attrs_restored": True}
    raw = bytes(child.raw)
    assert QUERY not in raw and b"\x1b[>" not in raw


def test_a_later_run_switches_on_without_asking_again(spawn_pty):
    script = """
        run(kin.multiline_input, "> ")
        run(kin.multiline_input, "2> ")
    """
    child = answered(spawn_pty, script, "kitty")
    child.send("a\r")
    assert child.report()["value"] == "a"
    child.wait_for("2>")
    child.send("b" + SHIFT_ENTER["kitty"] + "c\r")
    assert child.report()["value"] == "b\nc"
    raw = bytes(child.raw)
    assert raw.count(QUERY) == 1
    assert on_and_off(raw, "kitty") == (2, 2, True)


WAYS_OUT = [
    # (id, call, keys after the answer, what the call gives)
    ("ctrl-c", 'kin.multiline_input("> ")', {"kitty": CTRL_C["kitty"], "mok": CTRL_C["mok"]},
     {"error": "KeyboardInterrupt", "message": ""}),
    ("abort", 'kin.multiline_edit("> ", "x", True)', {"kitty": ESC + "[97;5u", "mok": ESC + "[27;5;97~"},
     {"value": "EDITING_ABORTED"}),
    ("time-out", 'kin.multiline_input("> ", timeout_ms=300)', {"kitty": "", "mok": ""},
     {"value": "KOVA_TIMEOUT_ERROR"}),
    ("handler-raises", 'kin.multiline_input("> ")', {"kitty": "", "mok": ""},
     {"error": "ValueError", "message": "from the handler"}),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("call,keys,want", [w[1:] for w in WAYS_OUT], ids=[w[0] for w in WAYS_OUT])
def test_every_way_out_switches_the_keyboard_off(spawn_pty, mode, call, keys, want):
    script = f"""
        import signal
        def boom(*args):
            raise ValueError("from the handler")
        signal.signal(signal.SIGUSR1, boom)
        run(lambda: {call})
    """
    child = answered(spawn_pty, script, mode)
    if keys[mode]:
        child.send(keys[mode])
    if want.get("error") == "ValueError":
        os.kill(child.proc.pid, signal.SIGUSR1)
    assert child.report() == {**want, "attrs_restored": True}
    assert on_and_off(bytes(child.raw), mode) == (1, 1, True)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT], ids=lambda s: s.name)
@pytest.mark.parametrize("mode", MODES)
def test_a_fatal_signal_switches_the_keyboard_off(spawn_pty, mode, sig):
    child = answered(spawn_pty, 'run(kin.multiline_input, "> ")', mode)
    os.kill(child.proc.pid, sig)
    assert child.wait_exit() == -sig
    raw = bytes(child.raw)
    assert on_and_off(raw, mode) == (1, 1, True)
    assert raw.endswith(b"\x1b[?2004l")
    assert termios.tcgetattr(child.master)[3] & termios.ICANON


def test_the_external_editor_gets_the_legacy_keyboard_and_the_run_takes_it_back(spawn_pty, tmp_path):
    # an "editor" that notes what the terminal had been sent when it started
    editor = tmp_path / "ed"
    editor.write_text('#!/bin/sh\nprintf "edited" > "$1"\n')
    editor.chmod(0o755)
    child = answered(spawn_pty, 'run(kin.multiline_input, "> ")', "kitty", env={"VISUAL": str(editor)})
    child.send("\x07")
    child.wait_for("> edited")
    child.send(SHIFT_ENTER["kitty"] + "x\r")
    assert child.report() == {"value": "edited\nx", "attrs_restored": True}
    raw = bytes(child.raw)
    # off before the editor ran, on again after it, off at the end
    assert raw.count(KITTY_ON) == 2 and raw.count(KITTY_OFF) == 2
    assert raw.rfind(KITTY_OFF) > raw.rfind(KITTY_ON)

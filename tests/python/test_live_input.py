"""Input as it arrives on a live terminal: bursts of keys without paste
markers, bytes a terminal sends in another encoding, a descriptor another
program left non-blocking, and two runs at once."""

import json
import os
import subprocess
import sys
import time

import pytest

from needs import need_tools
from ptyharness import first_frame, k, ESC, KEYS


@pytest.mark.parametrize("size", [300, 20_000])
def test_a_burst_is_every_key_in_order_with_few_frames(spawn_pty, size):
    text = "".join(chr(ord("a") + i % 26) for i in range(size))
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")', cols=80))
    before = child.redraws()
    child.send(text + k("ctrl_up") + "X" + k("ctrl_down", "left", "backspace") + "Y" + k("enter"), wait=False)
    out = child.report(timeout=30)
    assert out == {"value": "X" + text[:-2] + "Y" + text[-1], "attrs_restored": True}
    # a frame per key would be thousands; a burst costs one (the terminal may cut it into a few reads)
    assert child.redraws() - before < size // 50


def test_keys_after_a_match_go_to_the_next_run(spawn_pty):
    script = """
        run(kin.multiline_input_autoreturn, "> ", ["yes"])
        run(kin.multiline_input, "> ")
    """
    child = first_frame(spawn_pty(script))
    child.send("yesno" + k("left") + "w" + k("enter"), wait=False)
    assert child.report() == {"value": "yes", "attrs_restored": True}
    assert child.report() == {"value": "nwo", "attrs_restored": True}


def test_ctrl_c_after_a_latin1_byte_interrupts_at_once(spawn_pty):
    # A terminal sending Latin-1: "é" is the byte 0xE9, a UTF-8 lead byte
    # that the keys after it cannot continue.
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")'))
    child.send(b"ab\xe9" + k("ctrl_c").encode(), wait=False)
    assert child.has_reported(within=3.0), "Ctrl+C was taken into a character"
    assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}


def test_latin1_text_then_enter_submits(spawn_pty):
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")'))
    child.send(b"caf\xe9\r", wait=False)
    # the byte that is not UTF-8 is typed as U+FFFD; Enter still submits
    assert child.report() == {"value": "caf\ufffd", "attrs_restored": True}


def test_non_blocking_standard_input_is_waited_for(spawn_pty):
    script = """
        os.set_blocking(0, False)
        run(kin.multiline_input, "> ")
        report(blocking=os.get_blocking(0))
    """
    child = first_frame(spawn_pty(script))
    euro = "€".encode()
    child.send(euro[:1], wait=False)
    time.sleep(0.005)
    child.send(euro[1:] + b"x", wait=False)
    child.wait_for(lambda c: "x" in c.display()[0], what="the typed text")
    child.key("enter")
    out = child.report()
    assert out["attrs_restored"] is True
    # split over two reads the character may arrive as two keys on a loaded machine: the bytes are what counts
    assert out["value"] == "€x"
    assert child.report() == {"blocking": False}


def test_a_second_run_while_one_is_active_is_refused(spawn_pty):
    script = """
        import threading, time
        before = termios.tcgetattr(0)
        first = threading.Thread(target=run, args=(kin.multiline_input, "> "))
        first.start()
        while termios.tcgetattr(0) == before:  # the first run's raw mode is on
            time.sleep(0.01)
        try:
            kin.multiline_input("> ")
        except RuntimeError as e:
            report(second=str(e))
        first.join()
        report(restored=termios.tcgetattr(0) == before)
    """
    child = first_frame(spawn_pty(script))
    assert child.report() == {"second": "another editing run is active: one run at a time"}
    child.send("ok" + k("enter"))
    assert child.report() == {"value": "ok", "attrs_restored": True}
    assert child.report() == {"restored": True}


def test_a_paste_without_markers_in_tmux(tmp_path):
    """tmux paste-buffer without -p types the buffer as keys, line breaks as
    Enter: 20 KB of lines arrive as one burst and land whole."""
    need_tools("tmux")
    out = tmp_path / "out.json"
    child = tmp_path / "child.py"
    child.write_text("import json, _kova_prompt\n"
                     "value = _kova_prompt.input.multiline_edit('> ', '')\n"
                     f"open({str(out)!r}, 'w').write(json.dumps(value))\n")
    socket = str(tmp_path / "tmux.sock")
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

    def tmux(*args, data=None):
        return subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", *args], input=data, env=env,
                              capture_output=True, timeout=30, check=True).stdout.decode()

    def wait_until(done, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not done():
            assert time.monotonic() < deadline, f"timed out waiting for {what}"
            time.sleep(0.05)

    lines = ["".join(chr(ord("a") + (i + j) % 26) for j in range(79)) for i in range(256)]
    text = "\n".join(lines)
    tmux("new-session", "-d", "-x", "80", "-y", "24", sys.executable, str(child))
    try:
        wait_until(lambda: tmux("capture-pane", "-p").startswith(">"), "the prompt")
        tmux("load-buffer", "-", data=text.encode())
        tmux("paste-buffer")  # no -p: no paste markers, and each line break sent as Enter
        wait_until(lambda: lines[-1] in tmux("capture-pane", "-p"), "the last line")
        tmux("send-keys", "C-d")
        # the child creates the file before it writes the text: wait for all of it
        wait_until(lambda: out.exists() and out.read_text().endswith('"'), "the result")
        assert json.loads(out.read_text()) == text
    finally:
        subprocess.run(["tmux", "-S", socket, "kill-server"], env=env, capture_output=True, timeout=30)

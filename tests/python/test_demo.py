"""The demo a new user runs first: a short session in a real pty."""

import pathlib
import subprocess
import sys

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"
RUN_DEMO = f"import runpy\nrunpy.run_path({str(DEMO)!r}, run_name='__main__')\n"


def test_demo_session(spawn_pty):
    child = spawn_pty(RUN_DEMO, cols=100)
    child.wait_for("you>")
    child.send("hello\x0eworld\r")                  # two lines, submitted with Enter
    child.wait_for("edit it before sending?")
    child.send("y")                                  # auto-returns on the option
    child.wait_for("edit>")
    child.send("!\x04")                              # append and submit with Ctrl+D
    child.wait_for("sent: 'hello\\nworld!'")
    child.wait_for(lambda c: c.text().count("you>") == 2, what="a second prompt")
    child.send("\r")                                 # an empty message ends the demo
    assert child.wait_exit() == 0
    assert "1 message sent." in child.text()


def test_demo_ctrl_c(spawn_pty):
    child = spawn_pty(RUN_DEMO)
    child.wait_for("you>")
    child.send("\x03")
    assert child.wait_exit() == 130
    assert "Ctrl+C: bye." in child.text()


def test_demo_without_a_terminal():
    done = subprocess.run([sys.executable, str(DEMO)], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 2
    assert b"run it in a terminal" in done.stderr
    assert done.stdout == b""

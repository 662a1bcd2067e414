"""The example programs a user copies, each in a real pty."""

import base64
import os
import runpy
import pathlib
import re
import subprocess

import pytest

from clipboard_servers import fake_image_tools, tiny_png, wait_until

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run_example(name, *args):
    path = str(EXAMPLES / name)
    return f"import runpy, sys\nsys.argv = [{path!r}, *{list(args)!r}]\nrunpy.run_path({path!r}, run_name='__main__')\n"


def type_at_prompt(child, prompt, count, keys):
    """Types keys once the prompt has been drawn `count` times: keys typed
    before the editor has the terminal would be echoed by the line discipline."""
    child.wait_for(lambda c: c.text().count(prompt) >= count, what=f"prompt {count} ({prompt!r})")
    child.send(keys)


# -- chat.py -------------------------------------------------------------------------

ANSWER = "5 word(s) on 2 line(s); the longest word is 'quick'."


def answered(child, start, count=1):
    """Waits for the count-th answer beginning with start to have streamed in whole."""
    child.wait_for(lambda c: c.text().count(start) >= count, what=f"answer {count} ({start!r})")
    child.wait_for(lambda c: "streaming…" not in c.text(), what="the whole answer")


def spawn_chat(spawn_pty, path, cwd=None):
    """chat.py with only path on PATH and outside tmux, so no clipboard tool
    but those put there; started in cwd when given."""
    script = run_example("chat.py")
    if cwd is not None:
        script = f"import os\nos.chdir({str(cwd)!r})\n" + script
    return spawn_pty(script, env={"PATH": str(path), "TMUX": ""})


def wait_cursor_row(child, row, what):
    """Waits for the row the cursor is on to read row."""
    child.wait_for(lambda c: c.display()[c.cursor()[1]] == row, what=what)


def test_chat_answers_and_copies_the_last_answer(spawn_pty, xclipboard):
    child = spawn_pty(run_example("chat.py"), env=xclipboard.env)
    type_at_prompt(child, "you>", 1, "/copy\r")
    child.wait_for("Nothing to copy yet.")
    type_at_prompt(child, "you>", 2, "the quick brown fox\x0ejumps\r")   # Ctrl+N: a second line
    answered(child, "bot> " + ANSWER)
    type_at_prompt(child, "you>", 3, "/copy\r")
    child.wait_for("Copied the last answer to the clipboard.")

    def clipboard_text():
        return subprocess.run([xclipboard.real_xclip, "-selection", "clipboard", "-o"], capture_output=True,
                              env={"PATH": "/usr/bin:/bin", "DISPLAY": xclipboard.display}, timeout=15).stdout

    assert wait_until(clipboard_text, lambda out: out == ANSWER.encode(), timeout=10) == ANSWER.encode()
    type_at_prompt(child, "you>", 4, "/quit\r")
    assert child.wait_exit() == 0


def test_chat_without_a_clipboard_tool_copies_through_the_terminal_then_ctrl_c(spawn_pty, tmp_path):
    child = spawn_chat(spawn_pty, tmp_path)
    type_at_prompt(child, "you>", 1, "hi there\r")
    answered(child, "bot> 2 word(s)")
    type_at_prompt(child, "you>", 2, "/copy\r")
    child.wait_for("Copied the last answer to the clipboard.")
    answer = "2 word(s) on 1 line(s); the longest word is 'there'."
    assert b"\x1b]52;c;" + base64.b64encode(answer.encode()) + b"\x07" in child.raw
    type_at_prompt(child, "you>", 3, "\x03")
    assert child.wait_exit() == 130
    assert "Ctrl+C: bye." in child.text()


def test_chat_takes_a_pasted_screenshot(spawn_pty, tmp_path):
    bin_dir = fake_image_tools(tmp_path / "bin", "wl-paste", {"image/png": tiny_png()})
    child = spawn_chat(spawn_pty, bin_dir)
    type_at_prompt(child, "you>", 1, "see \x16")
    child.wait_for("you> see [Image #1]")
    child.send(" here\r")
    answered(child, "bot> 4 word(s) on 1 line(s) and 1 image(s)")
    type_at_prompt(child, "you>", 2, "/quit\r")
    assert child.wait_exit() == 0


def test_chat_recalls_earlier_messages(spawn_pty, tmp_path):
    child = spawn_chat(spawn_pty, tmp_path)
    type_at_prompt(child, "you>", 1, "hi there\r")
    answered(child, "bot> 2 word(s)")
    type_at_prompt(child, "you>", 2, "one two three\r")
    answered(child, "bot> 3 word(s)")
    type_at_prompt(child, "you>", 3, "")
    child.key("up", "up")
    wait_cursor_row(child, "you> hi there", what="the first message recalled")
    child.send("\r")
    answered(child, "bot> 2 word(s)", 2)
    type_at_prompt(child, "you>", 4, "/quit\r")
    assert child.wait_exit() == 0


def test_chat_completes_and_searches(spawn_pty, tmp_path):
    (tmp_path / "notes").mkdir()
    (tmp_path / "notes" / "todo.txt").write_text("")
    child = spawn_chat(spawn_pty, tmp_path, cwd=tmp_path)
    type_at_prompt(child, "you>", 1, "read @no")
    child.key("tab")
    wait_cursor_row(child, "you> read @notes/", what="the folder completed")
    child.send("t")
    child.key("tab")
    wait_cursor_row(child, "you> read @notes/todo.txt", what="the file completed")
    child.send("\r")
    answered(child, "bot> 2 word(s)")
    type_at_prompt(child, "you>", 2, "")
    child.key("ctrl_r")
    child.send("todo")
    wait_cursor_row(child, "you> read @notes/todo.txt", what="the message found")
    child.send("\r\r")
    answered(child, "bot> 2 word(s)", 2)
    type_at_prompt(child, "you>", 3, "/q")
    child.key("tab")
    child.send("\r")
    assert child.wait_exit() == 0


def test_chat_completes_in_a_folder_with_a_name_that_is_not_utf8(spawn_pty, tmp_path):
    # os.listdir gives such a name as a str with a lone surrogate
    os.close(os.open(os.fsencode(tmp_path) + b"/caf\xe9.txt", os.O_CREAT | os.O_WRONLY))
    (tmp_path / "cafe.md").write_text("")
    child = spawn_chat(spawn_pty, tmp_path, cwd=tmp_path)
    type_at_prompt(child, "you>", 1, "read @ca")
    child.key("tab")
    wait_cursor_row(child, "you> read @cafe.md", what="the one name that is text")
    child.send("\r")
    answered(child, "bot> 2 word(s)")
    type_at_prompt(child, "you>", 2, "/quit\r")
    assert child.wait_exit() == 0


def test_chat_ends_after_the_idle_time(spawn_pty):
    child = spawn_pty(run_example("chat.py", "1"))
    child.wait_for("No key for a while: bye.", timeout=20)
    assert child.wait_exit() == 0


# -- yes_no.py -----------------------------------------------------------------------

@pytest.mark.parametrize("args, keys, status, shown", [
    ((), ["y"], 0, ""),                                    # no Enter needed
    ((), ["N"], 1, ""),
    ((), ["\r"], 1, ""),                                   # Enter alone: the default
    (("--default", "yes"), ["\r"], 0, ""),
    ((), ["maybe\r", "y"], 0, "Please answer y or n."),    # asked again
    ((), ["\x03"], 130, ""),
], ids=["y", "N", "enter-default-no", "enter-default-yes", "asks-again", "ctrl-c"])
def test_yes_no_answers(spawn_pty, args, keys, status, shown):
    child = spawn_pty(run_example("yes_no.py", "Deploy now?", *args))
    for count, key in enumerate(keys, 1):
        type_at_prompt(child, "Deploy now?", count, key)
    assert child.wait_exit() == status
    assert shown in child.text()


def test_yes_no_time_out_takes_the_default(spawn_pty):
    child = spawn_pty(run_example("yes_no.py", "--timeout", "1", "--default", "yes"))
    child.wait_for("(no answer: yes)", timeout=20)
    assert child.wait_exit() == 0
    assert "Continue? [Y/n]" in child.text()


# -- stream.py -----------------------------------------------------------------------

def stream_answer(message, cols):
    """The rows the example's answer to message takes on the screen."""
    example = runpy.run_path(str(EXAMPLES / "stream.py"), run_name="stream_example")
    text = re.sub(r"\x1b\[[0-9;]*m", "", "bot> " + "".join(example["fake_answer"](message)))
    return [text[i:i + cols].rstrip() for i in range(0, len(text), cols)]


def test_stream_answers_while_the_next_message_is_typed(spawn_pty):
    child = spawn_pty(run_example("stream.py", "40"))
    type_at_prompt(child, "you>", 1, "hello there")
    child.wait_for("you> hello there")
    child.send("\r")
    child.wait_for("bot> You wrote 2 word(s).")
    child.send("and now")
    answer = stream_answer("hello there", 80)
    rows = ["you> hello there"] + answer + ["you> and now"]

    def answered(c):
        shown = c.display()
        return rows[0] in shown and shown[shown.index(rows[0]):shown.index(rows[0]) + len(rows)] == rows

    child.wait_for(answered, what="the whole answer above the next message", timeout=30)
    assert child.cursor() == (len("you> and now"), child.display().index("you> and now"))
    child.send(" again")
    child.wait_for("you> and now again")
    child.send("\r")
    child.wait_for(lambda c: c.text().count("bot> You wrote") == 2, what="the second answer")
    type_at_prompt(child, "you>", 3, "/quit\r")
    assert child.wait_exit() == 0

"""A whole chat session in tmux, as a user has it: examples/chat.py and
examples/chat_async.py with a fake model streaming its answers. Typing goes
on while an answer streams and the status line counts its tokens, Esc stops
the answer, Ctrl+C stops it and keeps the draft, Ctrl+D on an empty prompt
ends; under asyncio a call given up (cancelled) is followed by one that
works."""

import pathlib
import re
import shlex
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def screen(term):
    return term.screen("chat")


def text(term):
    return "\n".join(screen(term))


def tokens(term):
    """The count the status line shows while an answer streams, or None."""
    for row in screen(term):
        found = re.fullmatch(r"streaming… (\d+) tokens.*", row)
        if found:
            return int(found.group(1))
    return None


def prompt_row(term):
    """The row the cursor is on."""
    x, y, _ = term.cursor("chat")
    return screen(term)[y] if y < len(screen(term)) else ""


def start(term, example, *args):
    """The example in a shell that says how it exited, as one typed at a prompt would."""
    command = " ".join(shlex.quote(a) for a in [sys.executable, str(EXAMPLES / example), *args])
    term.start("chat", ["sh", "-c", command + '; echo "exit status $?"; sleep 60'], 80, 24)


def ended(term):
    term.wait_for(lambda: any(row.startswith("exit status") for row in screen(term)), "the chat ended")
    assert "exit status 0" in screen(term)


def test_a_chat_session(tmux_term, tmp_path):
    # 4 tokens a second: each answer takes a few seconds to stream
    start(tmux_term, "chat.py", "300", "4")
    tmux_term.wait_for(lambda: "you> Type a message, / for commands" in text(tmux_term), "the placeholder")
    tmux_term.keys("chat", "one two three four five six", literal=True)
    tmux_term.keys("chat", "Enter")
    tmux_term.wait_for(lambda: (tokens(tmux_term) or 0) >= 1, "the answer streaming, its tokens counted")

    # typing while the answer streams: the status goes on counting below the draft
    first = tokens(tmux_term)
    tmux_term.keys("chat", "my draft", literal=True)
    tmux_term.wait_for(lambda: prompt_row(tmux_term) == "you> my draft", "the draft typed meanwhile")
    tmux_term.wait_for(lambda: (tokens(tmux_term) or 0) > first, "the count going up while the user types")

    # Esc stops the answer; the draft stays as it was, and editing goes on
    tmux_term.keys("chat", "Escape")
    tmux_term.wait_for(lambda: "[stopped]" in text(tmux_term), "the answer stopped")
    tmux_term.wait_for(lambda: tokens(tmux_term) is None, "the status no longer streaming")
    assert prompt_row(tmux_term) == "you> my draft"
    tmux_term.keys("chat", " kept", literal=True)
    tmux_term.keys("chat", "Enter")
    tmux_term.wait_for(lambda: "bot> 3 word(s)" in text(tmux_term), "the draft sent and answered")

    # Ctrl+C while it streams stops it too, and what was typed comes back in the next prompt
    tmux_term.keys("chat", "half a tho", literal=True)
    tmux_term.keys("chat", "C-c")
    tmux_term.wait_for(lambda: text(tmux_term).count("[stopped]") == 2, "the second answer stopped")
    tmux_term.wait_for(lambda: prompt_row(tmux_term) == "you> half a tho", "the draft back")
    tmux_term.keys("chat", "ught", literal=True)
    tmux_term.keys("chat", "Enter")
    tmux_term.wait_for(lambda: "bot> 3 word(s) on 1 line(s); the longest word is 'thought'." in text(tmux_term),
                       "the whole draft sent and answered")
    tmux_term.wait_for(lambda: tokens(tmux_term) is None, "the answer streamed in whole")

    # Tab completes a slash command; Ctrl+D on the empty prompt ends the chat
    tmux_term.keys("chat", "/co", literal=True)
    tmux_term.keys("chat", "Tab")
    tmux_term.wait_for(lambda: prompt_row(tmux_term) == "you> /copy", "the command completed")
    tmux_term.keys("chat", "C-u")
    tmux_term.keys("chat", "C-d")
    ended(tmux_term)
    rows = tmux_term.everything("chat")
    assert not any(row.startswith(("streaming…", "0 tokens")) or " tokens · Tab" in row for row in rows), \
        "no status row stays in the transcript"
    assert "you> one two three four five six" in rows


def test_a_chat_session_under_asyncio(tmux_term, tmp_path):
    # a message is given up after 3 s without Enter: the call is cancelled
    start(tmux_term, "chat_async.py", "3", "4")
    tmux_term.wait_for(lambda: "you> Type a message" in text(tmux_term), "the placeholder")
    tmux_term.wait_for(lambda: "(no message for 3 s)" in text(tmux_term), "the call given up")
    tmux_term.wait_for(lambda: prompt_row(tmux_term).startswith("you> "), "the next call's prompt")
    # in one write: the call that reads it, this one or the next, gets all of it
    tmux_term.keys("chat", "hello there friend\r", literal=True)
    tmux_term.wait_for(lambda: "bot> You wrote 3 word(s):" in text(tmux_term), "the answer streaming")
    tmux_term.wait_for(lambda: (tokens(tmux_term) or 0) >= 2, "its tokens counted from the loop's task")
    tmux_term.keys("chat", "Escape")
    tmux_term.wait_for(lambda: "[stopped]" in text(tmux_term), "Esc cancelled the task streaming it")
    tmux_term.keys("chat", "C-d")
    ended(tmux_term)

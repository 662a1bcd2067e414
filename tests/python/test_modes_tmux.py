"""Ctrl+R's search and Tab's menu in tmux, a terminal that re-wraps its rows
on a resize and keeps a scrollback: what a mode draws under the text is part
of the frame, and nothing of it stays behind."""

import json
import sys
import time

PROGRAM = '''
import json, termios
from _kova_prompt import input as kin
print("before")
before = termios.tcgetattr(0)
try:
    out = {{"value": kin.multiline_input("> ", history={history!r}, completions={words!r})}}
except BaseException as e:
    out = {{"error": repr(e)}}
out["attrs_restored"] = termios.tcgetattr(0) == before
print("after")
with open({report!r}, "w") as f:
    json.dump(out, f)
'''

HISTORY = ["git status", "make test", "git push", "make build"]
WORDS = ["/help", "/hello", "/history"]


def start(term, tmp_path, cols, rows):
    program = tmp_path / "program.py"
    report = tmp_path / "report.json"
    program.write_text(PROGRAM.format(history=HISTORY, words=WORDS, report=str(report)))
    term.start("a", [sys.executable, str(program)], cols, rows)
    term.wait_for(lambda: term.screen("a")[:2] == ["before", ">"], "the first frame")
    return report


def screen_is(term, want, what):
    term.wait_for(lambda: term.screen("a") == want, what)


def finish(term, report):
    term.wait_for(report.exists, "the program's report")
    time.sleep(0.1)
    return json.loads(report.read_text())


def test_search_and_accept_in_tmux(tmux_term, tmp_path):
    report = start(tmux_term, tmp_path, 60, 12)
    tmux_term.keys("a", "draft", literal=True)
    tmux_term.keys("a", "C-r")
    tmux_term.keys("a", "make", literal=True)
    screen_is(tmux_term, ["before", "> make build", "search: make"], "the newest match")
    tmux_term.keys("a", "C-r")
    screen_is(tmux_term, ["before", "> make test", "search: make"], "the older match")
    tmux_term.keys("a", "C-s")  # tmux passes Ctrl+S on, and the editor gets it
    screen_is(tmux_term, ["before", "> make build", "search: make"], "the newer match again")
    tmux_term.keys("a", "Enter")
    screen_is(tmux_term, ["before", "> make build"], "the entry accepted, the search line gone")
    assert tmux_term.cursor("a")[:2] == (2, 1)
    tmux_term.keys("a", "Enter")
    assert finish(tmux_term, report) == {"value": "make build", "attrs_restored": True}
    assert tmux_term.everything("a")[:3] == ["before", "> make build", "after"]
    assert not any("search" in row for row in tmux_term.everything("a"))


def test_the_menu_through_resizes_and_esc_in_tmux(tmux_term, tmp_path):
    report = start(tmux_term, tmp_path, 60, 12)
    tmux_term.keys("a", "some text /h", literal=True)
    tmux_term.keys("a", "Tab")
    tmux_term.keys("a", "Tab")
    screen_is(tmux_term, ["before", "> some text /help", "> /help", "  /hello", "  /history"],
              "the menu, the first candidate in the text")
    tmux_term.resize("a", 60, 3)  # two rows for the menu, one for the text
    screen_is(tmux_term, ["> some text /help", "> /help", "  /hello"], "the menu cut to the window")
    tmux_term.keys("a", "Down", "Down")
    screen_is(tmux_term, ["> some text /history", "  /hello", "> /history"], "the menu scrolled to the selection")
    tmux_term.resize("a", 80, 12)
    screen_is(tmux_term, ["before", "> some text /history", "  /help", "  /hello", "> /history"],
              "the whole menu again")
    tmux_term.keys("a", "Escape")
    screen_is(tmux_term, ["before", "> some text /h"], "the word as typed, the menu gone")
    tmux_term.keys("a", "C-d")
    assert finish(tmux_term, report) == {"value": "some text /h", "attrs_restored": True}
    # nothing of the menu in the scrollback either
    assert tmux_term.everything("a")[:3] == ["before", "> some text /h", "after"]
    assert not any("/help" in row for row in tmux_term.everything("a"))


CHAT = '''
import json, os, pathlib
from _kova_prompt import input as kin
os.chdir({folder!r})
COMMANDS = [("/model", "pick a model"), ("/mode", "switch modes"), ("/quit", "leave")]
def complete(text, cursor):
    word = text[:cursor].split(" ")[-1]
    if not word.startswith("@"):
        return [c for c in COMMANDS if c[0].startswith(word)]
    return ["@" + p.name for p in sorted(pathlib.Path(".").iterdir()) if p.name.startswith(word[1:])]
print("before")
out = {{"value": kin.multiline_input("you> ", completions=complete, complete_while_typing=True)}}
print("after")
with open({report!r}, "w") as f:
    json.dump(out, f)
'''


def test_a_chat_completes_commands_and_files_as_they_are_typed_in_tmux(tmux_term, tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    for name in ("notes.md", "notebook.txt"):
        (folder / name).write_text("")
    program = tmp_path / "chat.py"
    report = tmp_path / "report.json"
    program.write_text(CHAT.format(folder=str(folder), report=str(report)))
    tmux_term.start("a", [sys.executable, str(program)], 50, 12)
    tmux_term.wait_for(lambda: tmux_term.screen("a")[:2] == ["before", "you>"], "the first frame")
    tmux_term.keys("a", "/mo", literal=True)
    screen_is(tmux_term, ["before", "you> /mo", "  /model  pick a model", "  /mode   switch modes"],
              "the commands' menu with their descriptions, as typed")
    tmux_term.keys("a", "Tab")
    screen_is(tmux_term, ["before", "you> /model", "> /model  pick a model", "  /mode   switch modes"],
              "the first put in")
    tmux_term.keys("a", " @note", literal=True)
    screen_is(tmux_term, ["before", "you> /model @note", "  @notebook.txt", "  @notes.md"], "the files' menu")
    tmux_term.keys("a", "s")
    screen_is(tmux_term, ["before", "you> /model @notes", "  @notes.md"], "narrowed to one")
    tmux_term.keys("a", "Tab")
    screen_is(tmux_term, ["before", "you> /model @notes.md"], "the one put in, the menu closed")
    tmux_term.keys("a", "Enter")
    assert finish(tmux_term, report) == {"value": "/model @notes.md"}
    assert tmux_term.everything("a")[:3] == ["before", "you> /model @notes.md", "after"]
    assert not any("pick a model" in row for row in tmux_term.everything("a"))

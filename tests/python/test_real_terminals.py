"""The enhanced keyboard in real terminals.

xterm (modifyOtherKeys) and kitty (its keyboard protocol) run on the Xvfb
display with an interactive bash, typed into by xdotool: the program started
from that shell gets Shift+Enter and Ctrl+Enter (and Alt+Enter, where the
terminal passes it on) as new lines, Ctrl+C as Ctrl+C, and once it has ended,
by Enter or by SIGTERM from outside, the shell gets the keys it always got.
tmux runs with and without its extended-keys option, driven by send-keys
and inside xterm.

A new-line key is pressed only once the program's echo of what was typed
shows on the screen: the terminal shows it after the bytes that switched
its keyboard on, so by then it sends the enhanced keys.
"""

import json
import os
import shlex
import signal
import sys

import pytest

from xterminals import TERMINAL_VARIABLES, wait

# Runs multiline_input `calls` times; after each call the values so far
# (KeyboardInterrupt as that word) are in the report, replaced whole.
PROGRAM = """
import json, os, sys
from _kova_prompt import input as kin

report, calls = sys.argv[1], int(sys.argv[2])
with open(report + ".pid", "w") as f:
    f.write(str(os.getpid()))
values = []
for _ in range(calls):
    try:
        values.append(kin.multiline_input("> "))
    except KeyboardInterrupt:
        values.append("KeyboardInterrupt")
    with open(report + ".tmp", "w") as f:
        json.dump(values, f)
    os.replace(report + ".tmp", report)
"""


class Program:
    """The program, started by name from a shell (a script `kova-try` in bin)."""

    def __init__(self, directory, calls):
        self.report = directory / "report.json"
        self.pid_file = directory / "report.json.pid"
        self.bin = directory / "bin"
        self.bin.mkdir(exist_ok=True)
        (directory / "program.py").write_text(PROGRAM)
        script = self.bin / "kova-try"
        # The program gets this test run's environment (the AddressSanitizer
        # run's preload, a PYTHONPATH), and the terminal's own variables from
        # the terminal it runs in.
        exports = "".join(f"export {name}={shlex.quote(value)}\n" for name, value in os.environ.items()
                          if name.isidentifier() and name not in TERMINAL_VARIABLES)
        script.write_text(f"#!/bin/sh\n{exports}exec {shlex.quote(sys.executable)} "
                          f"{shlex.quote(str(directory / 'program.py'))} {shlex.quote(str(self.report))} {calls}\n")
        script.chmod(0o755)

    def values(self):
        return json.loads(self.report.read_text()) if self.report.exists() else []

    def wait_values(self, count):
        return wait(lambda: (v := self.values()) and len(v) >= count and v, f"{count} value(s) in the report")

    def pid(self):
        return int(wait(lambda: self.pid_file.exists() and self.pid_file.read_text(), "the program's pid"))


def shell_env(directory, program):
    """A plain shell's environment: the program on the PATH, a prompt that is
    easy to find, no history, and a home without the user's X resources."""
    return {"PATH": f"{program.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}", "HOME": str(directory),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "$ ", "HISTFILE": "/dev/null"}


SHELL = ["bash", "--norc", "--noprofile", "-i"]
# xterm's modifyOtherKeys and kitty's keyboard protocol
KEYBOARD_TERMINALS = ["xterm", "kitty"]


def shell_gets_plain_keys(term):
    """In the shell: Shift+Enter ends a line of cat, Ctrl+C ends cat, and no
    key arrives as an escape sequence."""
    term.wait_row("$")
    term.type("cat")
    term.keys("Return")
    term.type("x")
    term.keys("shift+Return")
    rows = term.wait_row("x", "cat's line")
    term.keys("ctrl+c")
    term.type("echo done-$((6*7))")
    term.keys("Return")
    # still in cat, the line would only come back as it was typed
    rows = term.wait_row("done-42", "the shell after Ctrl+C in cat")
    assert rows[rows.index("$ cat") + 1:rows.index("$ cat") + 3] == ["x", "x"]
    assert not any("^[" in row for row in rows)


# xterm takes Alt+Enter for itself: its default translations toggle full screen
NEW_LINE_KEYS = {"xterm": ["shift+Return", "ctrl+Return"], "kitty": ["shift+Return", "ctrl+Return", "alt+Return"]}
WORDS = ["one", "two", "three", "four"]


@pytest.mark.terminals
@pytest.mark.parametrize("kind", KEYBOARD_TERMINALS)
def test_new_line_keys_then_ctrl_c_then_the_shell_has_its_keys(x_terminal, tmp_path, kind):
    program = Program(tmp_path, calls=2)
    term = x_terminal(kind, "shell", SHELL, env=shell_env(tmp_path, program))
    term.wait_row("$")
    term.type("kova-try")
    term.keys("Return")
    term.wait_row(">")
    term.type(WORDS[0])
    term.wait_row("> " + WORDS[0])
    new_lines = NEW_LINE_KEYS[kind]
    for key, word in zip(new_lines, WORDS[1:]):
        term.keys(key)
        term.type(word)
    term.keys("Return")
    assert program.wait_values(1) == ["\n".join(WORDS[:len(new_lines) + 1])]
    # the second call takes the keyboard the first one was told of
    term.wait_row(">")
    term.type("x")
    term.wait_row("> x")
    term.keys("ctrl+c")
    assert program.wait_values(2)[1] == "KeyboardInterrupt"
    shell_gets_plain_keys(term)


@pytest.mark.terminals
@pytest.mark.parametrize("kind", KEYBOARD_TERMINALS)
def test_sigterm_from_outside_gives_the_shell_its_keys(x_terminal, tmp_path, kind):
    program = Program(tmp_path, calls=1)
    term = x_terminal(kind, "shell", SHELL, env=shell_env(tmp_path, program))
    term.wait_row("$")
    term.type("kova-try")
    term.keys("Return")
    term.wait_row(">")
    term.type("one")
    term.wait_row("> one")
    term.keys("shift+Return")
    term.type("two")
    term.wait_row("two", "the second line: the keyboard is on")
    os.kill(program.pid(), signal.SIGTERM)
    term.wait_row("Terminated")
    shell_gets_plain_keys(term)
    assert program.values() == []


@pytest.mark.terminals
def test_rxvt_unicode_modified_keys_move_by_word_and_to_the_ends(x_terminal, tmp_path):
    # rxvt-unicode has forms of its own: Ctrl+arrows as ESC O a..d, Shift+arrows
    # as ESC [ a..d, Ctrl+Delete as ESC [ 3 ^
    program = Program(tmp_path, calls=1)
    term = x_terminal("urxvt", "shell", SHELL, env=shell_env(tmp_path, program))

    def wait_row(row):
        # what it holds is read through its perl extension
        wait(lambda: row in term.everything(), f"the row {row!r}")

    wait_row("$")
    term.type("kova-try")
    term.keys("Return")
    wait_row(">")
    term.type("ab cd ef")
    wait_row("> ab cd ef")
    for keys, typed in [("ctrl+Left", "X"), ("ctrl+Up", "S"), ("ctrl+Down", "E"), ("shift+Left", "T")]:
        term.keys(keys)
        term.type(typed)
    wait_row("> Sab cd XefTE")
    term.keys("ctrl+Up", "ctrl+Right", "ctrl+Left", "ctrl+Delete", "Return")
    assert program.wait_values(1) == [" cd XefTE"]


# -- tmux ------------------------------------------------------------------------------

def tmux_argv(extended_keys, program):
    """tmux commands: a server with the option, the program in a session k."""
    return ["start-server", ";", "set-option", "-g", "extended-keys", extended_keys, ";",
            "new-session", "-d", "-s", "k", "-x", "80", "-y", "24", str(program.bin / "kova-try"), ";",
            "set-option", "-t", "k", "remain-on-exit", "on"]


# tmux 3.3 passes extended keys on to a program that asks for them whether
# the option is on or not: send-keys gives the program new lines either way
@pytest.mark.parametrize("extended_keys", ["on", "off"])
def test_tmux_send_keys(tmux_term, tmp_path, extended_keys):
    program = Program(tmp_path, calls=2)
    tmux_term.run(*tmux_argv(extended_keys, program))
    tmux_term.wait_for(lambda: ">" in tmux_term.screen("k"), "the prompt")
    tmux_term.keys("k", "one", literal=True)
    tmux_term.wait_for(lambda: "> one" in tmux_term.screen("k"), "the typed word")
    for key, word in [("S-Enter", "two"), ("C-Enter", "three"), ("M-Enter", "four")]:
        tmux_term.keys("k", key)
        tmux_term.keys("k", word, literal=True)
    tmux_term.keys("k", "Enter")
    assert program.wait_values(1) == ["one\ntwo\nthree\nfour"]
    tmux_term.keys("k", "x", literal=True)
    tmux_term.wait_for(lambda: "> x" in tmux_term.screen("k"), "the second prompt")
    tmux_term.keys("k", "C-c")
    assert program.wait_values(2)[1] == "KeyboardInterrupt"


# A real terminal's keys through tmux: only with extended-keys on does tmux
# ask xterm for them; without, Shift+Enter and Ctrl+Enter come as Enter.
TMUX_IN_XTERM = {
    # extended-keys: (values after one Shift+Enter two Ctrl+Enter three Enter)
    "on": ["one\ntwo\nthree"],
    "off": ["one", "two", "three"],
}


@pytest.mark.terminals
@pytest.mark.parametrize("extended_keys", TMUX_IN_XTERM)
def test_tmux_in_xterm(x_terminal, tmux_term, tmp_path, extended_keys):
    want = TMUX_IN_XTERM[extended_keys]
    program = Program(tmp_path, calls=len(want) + 1)
    tmux = ["tmux", "-S", tmux_term.socket, "-f", "/dev/null"]
    term = x_terminal("xterm", "tmux", [*tmux, *tmux_argv(extended_keys, program), ";", "attach", "-t", "k"],
                      env=shell_env(tmp_path, program))
    term.wait_row(">")
    for word, key in zip(["one", "two", "three"], ["shift+Return", "ctrl+Return", "Return"]):
        term.type(word)
        # on xterm's own screen: xterm has had what tmux sent it before this
        wait(lambda: any(row.endswith("> " + word) or row == word for row in term.screen()), f"the word {word}")
        term.keys(key)
    assert program.wait_values(len(want)) == want
    term.type("x")
    wait(lambda: "> x" in term.screen(), "the last prompt")
    term.keys("ctrl+c")
    assert program.wait_values(len(want) + 1)[-1] == "KeyboardInterrupt"

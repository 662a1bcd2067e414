"""tmux as the terminal: a private server per test, programs in its panes.

tmux re-wraps its lines when a window gets narrower and runs real shells
with job control, so it shows what a user of a modern terminal sees. Every
command has a time limit; the server is stopped at the end of the test.
"""

import os
import subprocess
import time

import pytest

from needs import need_tools
from ptyharness import TIME_SCALE

__all__ = ["tmux_term", "TmuxTerm"]


class TmuxTerm:
    def __init__(self, directory):
        self.socket = str(directory / "tmux.sock")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(directory), "TERM": "xterm-256color",
                    "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "SHELL": "/bin/sh"}

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30 * TIME_SCALE, check=True,
                              text=True).stdout

    def start(self, name, command, cols, rows):
        """A detached session `name` of cols x rows running command (a list)."""
        self.run("new-session", "-d", "-s", name, "-x", str(cols), "-y", str(rows), *command)
        # keep the pane once the program ends, so its last screen can be read
        self.run("set-option", "-t", name, "remain-on-exit", "on")

    def resize(self, name, *sizes):
        """The window to each (cols, rows) in turn, in one tmux command;
        resize(name, cols, rows) for one size."""
        if len(sizes) == 2 and all(isinstance(n, int) for n in sizes):
            sizes = [sizes]
        commands = [["resize-window", "-t", name, "-x", str(cols), "-y", str(rows)] for cols, rows in sizes]
        self.run(*[arg for k, command in enumerate(commands) for arg in ([";"] if k else []) + command])

    def keys(self, name, *keys, literal=False):
        self.run("send-keys", "-t", name, *(["-l"] if literal else []), *keys)

    def screen(self, name):
        """The visible rows, trailing blanks removed."""
        return self.run("capture-pane", "-p", "-t", name).rstrip("\n").split("\n")

    def everything(self, name):
        """The scrollback and the visible rows, trailing blank rows removed."""
        lines = self.run("capture-pane", "-p", "-S", "-", "-t", name).split("\n")
        while lines and not lines[-1].strip():
            lines.pop()
        return [line.rstrip() for line in lines]

    def cursor(self, name):
        """(column, row, rows in the scrollback)."""
        x, y, history = self.run("display-message", "-p", "-t", name,
                                 "#{cursor_x} #{cursor_y} #{history_size}").split()
        return int(x), int(y), int(history)

    def pane_pid(self, name):
        return int(self.run("display-message", "-p", "-t", name, "#{pane_pid}").strip())

    def wait_for(self, predicate, what, timeout=15.0):
        deadline = time.monotonic() + timeout * TIME_SCALE
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                pytest.fail(f"timed out waiting for {what}")
            time.sleep(0.05)

    def stop(self):
        try:
            self.run("kill-server")
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            pass


@pytest.fixture
def tmux_term(tmp_path):
    need_tools("tmux")
    term = TmuxTerm(tmp_path)
    yield term
    term.stop()

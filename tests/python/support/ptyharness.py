"""Runs a Python child on a real pseudo-terminal and watches its screen.

The child runs a short script with the module installed in this interpreter;
its terminal output is fed to a pyte screen, and it reports results as JSON
lines on a pipe of its own, so the report never mixes with what the editor
draws. Every wait has a deadline; a child still alive at the end of a
test is killed.

Each child starts as a terminal's shell starts a command, whatever state the
test run itself was started in (`make test &` and some CI runners ignore
SIGINT, nohup SIGHUP, and an ignored signal stays ignored across exec):
SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM and SIGWINCH at their defaults,
no signal blocked, in a session of its own with the pty as its controlling
terminal.
"""

import fcntl
import json
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import textwrap
import time

import pyte
import pytest

__all__ = ["PtyChild", "spawn_pty", "ESC", "KEYS", "k", "first_frame"]

ESC = "\x1b"

# The deadlines of the waits below only catch a hang. Under an emulator (the
# 32-bit ARM run under qemu is several times slower) they stretch by this.
TIME_SCALE = float(os.environ.get("KOVA_TEST_TIME_SCALE", "1"))

# Byte sequences the editor understands, by the name a user would give them.
KEYS = {
    "enter": "\r",
    "ctrl_d": "\x04",
    "ctrl_c": "\x03",
    "ctrl_a": "\x01",
    "ctrl_e": "\x05",
    "ctrl_n": "\x0e",
    "ctrl_u": "\x15",
    "ctrl_k": "\x0b",
    "ctrl_w": "\x17",
    "ctrl_v": "\x16",
    "backspace": "\x7f",
    "left": ESC + "[D",
    "right": ESC + "[C",
    "up": ESC + "[A",
    "down": ESC + "[B",
    "home": ESC + "[H",
    "end": ESC + "[F",
    "delete": ESC + "[3~",
    "ctrl_delete": ESC + "[3;5~",
    "ctrl_left": ESC + "[1;5D",
    "ctrl_right": ESC + "[1;5C",
    "ctrl_up": ESC + "[1;5A",
    "ctrl_down": ESC + "[1;5B",
    "page_up": ESC + "[5~",
    "page_down": ESC + "[6~",
    "undo": "\x1f",
    "ctrl_y": "\x19",
    "ctrl_g": "\x07",
    "ctrl_x": "\x18",
    "ctrl_r": "\x12",
    "ctrl_s": "\x13",
    "tab": "\t",
    "shift_tab": ESC + "[Z",
    "esc": ESC,
}

def k(*names):
    """The bytes of the named keys, in order."""
    return "".join(KEYS[n] for n in names)


def first_frame(child):
    """Waits for the editor's first bytes: it writes only once raw mode is
    on, so keys sent from then on arrive as raw bytes."""
    return child.wait_for(lambda c: c.raw, what="the first frame")


# Defined in every child: `report(**fields)` sends one JSON line to the test,
# `run(fn, *args, **kwargs)` calls an editor function and reports its value or
# exception, and whether the terminal attributes came back as they were.
PRELUDE = '''
import json, os, sys, termios
import _kova_prompt
from _kova_prompt import input as kin

def report(**fields):
    os.write(int(os.environ["KOVA_TEST_REPORT_FD"]), (json.dumps(fields, default=repr) + "\\n").encode())

def run(fn, *args, **kwargs):
    before = termios.tcgetattr(0) if os.isatty(0) else None
    try:
        out = {"value": fn(*args, **kwargs)}
    except BaseException as e:
        out = {"error": type(e).__name__, "message": str(e)}
    if before is not None:
        out["attrs_restored"] = termios.tcgetattr(0) == before
    report(**out)
    return out
'''


SHELL_DEFAULT_SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGHUP, signal.SIGTERM, signal.SIGWINCH)


def start_as_from_a_shell(tty_fd):
    """The pre-exec step of a child: runs after setsid (start_new_session)."""
    def setup():
        for signum in SHELL_DEFAULT_SIGNALS:
            signal.signal(signum, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, ())
        fcntl.ioctl(tty_fd, termios.TIOCSCTTY, 0)
    return setup


def split_keys(data):
    """Splits bytes into runs of plain bytes and single escape sequences."""
    tokens, plain, i = [], b"", 0
    while i < len(data):
        if data[i] != 0x1B:
            plain += data[i:i + 1]
            i += 1
            continue
        if plain:
            tokens.append(plain)
            plain = b""
        # ESC and one key: a whole UTF-8 character, for Alt with a character
        lead = data[i + 1] if i + 1 < len(data) else 0
        j = i + 2 + (1 if 0xC0 <= lead < 0xE0 else 2 if 0xE0 <= lead < 0xF0 else 3 if 0xF0 <= lead < 0xF8 else 0)
        if data[i + 1:i + 2] == b"[":
            while j < len(data) and not 0x40 <= data[j] <= 0x7E:
                j += 1
            j += 1
        elif data[i + 1:i + 2] == b"O":
            j += 1
        tokens.append(data[i:j])
        i = j
    if plain:
        tokens.append(plain)
    return tokens


def count_keys(plain):
    """Keys in a run of plain bytes: one per byte, a UTF-8 sequence being one."""
    return sum(1 for b in plain if b < 0x80 or b >= 0xC0)


class PtyChild:
    """A Python child whose stdin and stdout are a pty (unless redirected)."""

    def __init__(self, script, rows=24, cols=80, stdin=None, stdout=None, env=None, pass_fds=()):
        self.rows, self.cols = rows, cols
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        report_r, report_w = os.pipe()
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.keys_sent = 0
        self._sent_mark = None
        self._reports = bytearray()
        self._report_fd = report_r
        child_env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", PYTHONUNBUFFERED="1", TERM="xterm")
        # pyte cuts rows like xterm: no mark of a re-wrapping terminal the
        # tests may run in reaches the child
        for name in ("TMUX", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG",
                     "KONSOLE_VERSION", "WT_SESSION", "TERMUX_VERSION", "TERM_PROGRAM"):
            child_env.pop(name, None)
        child_env["KOVA_TEST_REPORT_FD"] = str(report_w)
        child_env.update(env or {})

        self.proc = subprocess.Popen(
            [sys.executable, "-c", PRELUDE + textwrap.dedent(script)],
            stdin=slave if stdin is None else stdin,
            stdout=slave if stdout is None else stdout,
            stderr=subprocess.PIPE,
            env=child_env,
            start_new_session=True,
            preexec_fn=start_as_from_a_shell(slave),
            pass_fds=(report_w, *pass_fds),
        )
        os.close(slave)
        os.close(report_w)
        self.master_open = True

    # -- terminal side ---------------------------------------------------

    def send(self, data, wait=True):
        """Types data. A lone ESC followed at once by a key is Alt+key, as on
        a real terminal: around escape sequences this waits until the editor
        has drawn a frame after the bytes sent before (a burst of keys that
        arrive together costs one frame)."""
        if isinstance(data, str):
            data = data.encode()
        if not wait:
            os.write(self.master, data)
            return
        after_escape = False
        for token in split_keys(data):
            escape = token.startswith(b"\x1b")
            if escape or after_escape:
                self.wait_drawn()
            while self._pump(0):
                pass
            os.write(self.master, token)
            self._sent_mark = self.redraws()
            self.keys_sent += 1 if escape else count_keys(token)
            after_escape = escape

    def wait_drawn(self):
        """Waits until the editor has drawn a frame after the last bytes sent."""
        if self._sent_mark is not None:
            mark = self._sent_mark
            self.wait_for(lambda c: c.redraws() > mark, what="a frame after the keys sent")
            self._sent_mark = None
        return self

    def redraws(self):
        # every frame drawn ends by placing the cursor in its column
        return len(re.findall(rb"\x1b\[\d+G", self.raw))

    def resize(self, rows, cols):
        """The window changes size, as xterm takes it: rows are cut at the new
        width, never re-wrapped; a shorter window drops rows from the top only
        as far as the cursor's row needs to stay on it, the rest from the
        bottom. The kernel sends the window-change signal to the child, the
        terminal's foreground process group."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        screen = self.screen
        drop = max(0, screen.cursor.y - (rows - 1))
        kept = {y - drop: screen.buffer[y] for y in range(drop, min(screen.lines, drop + rows))}
        screen.buffer.clear()
        for y, line in kept.items():
            for x in [x for x in line if x >= cols]:
                del line[x]
            screen.buffer[y] = line
        screen.cursor.y -= drop
        screen.cursor.x = min(screen.cursor.x, cols - 1)
        screen.lines, screen.columns = rows, cols
        screen.set_margins()
        screen.dirty.update(range(rows))
        self.rows, self.cols = rows, cols

    def key(self, *names):
        for name in names:
            self.send(KEYS[name])

    def _pump(self, timeout):
        """Reads what is there (waiting up to timeout); returns True if anything came."""
        fds = [self._report_fd] + ([self.master] if self.master_open else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        got = False
        if self.master_open and self.master in ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if data:
                self.raw += data
                self.stream.feed(data)
                got = True
        if self._report_fd in ready:
            data = os.read(self._report_fd, 65536)
            if data:
                self._reports += data
                got = True
        return got

    def display(self):
        return [line.rstrip() for line in self.screen.display]

    def text(self):
        return "\n".join(self.display()).rstrip()

    def cursor(self):
        """(column, row), both 0-based, as the user sees it."""
        return self.screen.cursor.x, self.screen.cursor.y

    def wait_for(self, predicate, timeout=10.0, what=None):
        """Reads output until predicate(self) holds; fails at the deadline."""
        if isinstance(predicate, str):
            needle = predicate
            predicate = lambda c: needle in c.text()  # noqa: E731
            what = what or repr(needle)
        deadline = time.monotonic() + timeout * TIME_SCALE
        while not predicate(self):
            left = deadline - time.monotonic()
            if left <= 0:
                self.kill()
                pytest.fail(f"timed out waiting for {what or predicate}; screen:\n{self.text()}\n"
                            f"stderr: {self.stderr_text()}")
            self._pump(min(left, 0.05))
        return self

    def read_for(self, seconds):
        """Reads whatever comes during the next `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self._pump(min(left, 0.05))
        return self

    def settle(self, quiet=0.2, timeout=5.0):
        """Reads until the output has been quiet for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - last < quiet:
            if self._pump(0.02):
                last = time.monotonic()
        return self

    # -- results ---------------------------------------------------------

    def report(self, timeout=10.0):
        """The next JSON line the child reported (the terminal is read meanwhile)."""
        deadline = time.monotonic() + timeout * TIME_SCALE
        while b"\n" not in self._reports:
            left = deadline - time.monotonic()
            if left <= 0 or (self.proc.poll() is not None and not self._pump(0)):
                if b"\n" in self._reports:
                    break
                self.kill()
                pytest.fail(f"no report from the child; screen:\n{self.text()}\nstderr: {self.stderr_text()}")
            self._pump(min(left, 0.05))
        line, _, rest = bytes(self._reports).partition(b"\n")
        self._reports = bytearray(rest)
        self.settle(quiet=0.05)
        return json.loads(line)

    def has_reported(self, within=0.0):
        """True when a report line has arrived (waiting at most `within` seconds)."""
        deadline = time.monotonic() + within
        while b"\n" not in self._reports:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self._pump(min(left, 0.05))
        return True

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout * TIME_SCALE
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.kill()
                pytest.fail(f"child did not exit; screen:\n{self.text()}")
            self._pump(0.05)
        self.settle(quiet=0.05, timeout=1.0)
        return self.proc.returncode

    def stderr_text(self):
        if self.proc.poll() is None or self.proc.stderr is None:
            return "<running>"
        return self.proc.stderr.read().decode(errors="replace")

    def close_master(self):
        if self.master_open:
            os.close(self.master)
            self.master_open = False

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(5)

    def cleanup(self):
        self.kill()
        self.close_master()
        os.close(self._report_fd)
        if self.proc.stderr:
            self.proc.stderr.close()


@pytest.fixture
def spawn_pty():
    """spawn_pty(script, rows=24, cols=80, ...) -> PtyChild, cleaned up after the test."""
    children = []

    def spawn(script, **kwargs):
        child = PtyChild(script, **kwargs)
        children.append(child)
        return child

    yield spawn
    for child in children:
        child.cleanup()

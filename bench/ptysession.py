"""An editor process in a pseudo-terminal, read the way a terminal reads it.

The session owns the pty master: it timestamps every chunk of output as it
arrives, answers cursor position requests as a terminal does, and reads the
process's own counters from /proc (write calls, CPU time, peak RSS).
"""

import dataclasses
import fcntl
import glob
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pyte

CPR_REQUEST = b"\x1b[6n"
# Output kept for a late cursor position request. An editor that never asks
# (readline redraws whole megabytes) must not make the harness hoard them.
PENDING_CAP = 16 << 20


def now_ns():
    return time.perf_counter_ns()


class _AnsweringScreen(pyte.Screen):
    """A screen that keeps what the terminal sends back (the CPR answers)."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.replies = []

    def write_process_input(self, data):
        self.replies.append(data)


@dataclasses.dataclass
class Settled:
    """The end of one redraw: when its last byte arrived and how much came."""

    last_ns: int | None  # None: nothing was written
    nbytes: int
    timed_out: bool
    exited: bool


class PtySession:
    """One editor process on the slave side of a fresh rows x columns pty."""

    def __init__(self, argv, env, rows=24, columns=80):
        self.rows = rows
        self.columns = columns
        self.exited = False
        self.capture = None  # a bytearray while someone wants the raw output
        self._pending = []
        self._pending_size = 0
        self._tail = b""
        self._screen = _AnsweringScreen(columns, rows)
        self._stream = pyte.ByteStream(self._screen)
        self.cpr_answers = 0
        self.recent = b""  # the last output, to tell why an editor failed

        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.master = master
        self.spawn_ns = now_ns()
        # All three streams on the terminal, as a shell starts a program (a
        # bell, readline's for one, goes to stderr); the new session gets the
        # slave as its controlling terminal (setsid runs before preexec_fn).
        self.proc = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=env,
            start_new_session=True, close_fds=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.pid = self.proc.pid

    # --- output ---------------------------------------------------------

    def _read_once(self, timeout_s):
        """Reads one chunk if any comes within timeout_s; its size (0: none)."""
        if self.exited:
            return 0
        ready, _, _ = select.select([self.master], [], [], max(timeout_s, 0))
        if not ready:
            return 0
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:  # EIO: the slave side is closed, the process has gone
            data = b""
        t = now_ns()
        if not data:
            self.exited = True
            return 0
        self.last_byte_ns = t
        self.recent = (self.recent + data)[-4096:]
        if self.capture is not None:
            self.capture += data
        self._keep_for_cpr(data)
        return len(data)

    def _keep_for_cpr(self, data):
        # The screen is fed lazily, only when a request shows up, so that
        # emulating the terminal never delays reading the editor's output.
        scan = self._tail + data
        self._tail = scan[-(len(CPR_REQUEST) - 1):]
        self._pending.append(data)
        self._pending_size += len(data)
        if CPR_REQUEST in scan:
            for chunk in self._pending:
                self._stream.feed(chunk)
            self._pending.clear()
            self._pending_size = 0
            for reply in self._screen.replies:
                os.write(self.master, reply.encode())
                self.cpr_answers += 1
            self._screen.replies.clear()
        elif self._pending_size > PENDING_CAP:
            # Forget the oldest output; a later answer may then be off.
            self._pending = self._pending[len(self._pending) // 2:]
            self._pending_size = sum(map(len, self._pending))

    def settle(self, start_ns, quiet_ms, deadline_ns, probe_ms=10, need_output=False):
        """Reads until the output has been quiet for quiet_ms and the process idle.

        Returns the arrival time of the last byte after start_ns; the quiet
        window itself is not part of any figure. need_output: quiet before
        the first byte does not count (a start-up descheduled on a loaded
        machine is not an editor that drew nothing).
        """
        quiet_ns = int(quiet_ms * 1e6)
        last = None
        nbytes = 0
        quiet_from = start_ns
        while True:
            t = now_ns()
            if self.exited:
                return Settled(last, nbytes, False, True)
            if t >= deadline_ns:
                return Settled(last, nbytes, True, False)
            wait = min(quiet_from + quiet_ns - t, deadline_ns - t)
            if wait > 0 or (need_output and last is None):
                got = self._read_once(max(wait, probe_ms * 1e6) / 1e9)
                if got:
                    nbytes += got
                    last = quiet_from = self.last_byte_ns
                continue
            # Quiet long enough; a process still burning CPU is still working
            # on the key (a slow editor may compute for long before writing).
            c1 = self.cpu_ns()
            got = self._read_once(probe_ms / 1e3)
            if got:
                nbytes += got
                last = quiet_from = self.last_byte_ns
                continue
            if self.cpu_ns() - c1 > probe_ms * 1e6 * 0.25:
                continue
            return Settled(last, nbytes, False, self.exited)

    def wait_for(self, needles, deadline_ns):
        """Reads until every needle is in the captured output; the arrival time of the last."""
        while not self.exited and now_ns() < deadline_ns:
            if (self._read_once((deadline_ns - now_ns()) / 1e9)
                    and all(n in self.capture for n in needles)):
                return self.last_byte_ns
        return None

    # --- input ----------------------------------------------------------

    def send(self, key):
        """Writes one key in one write, as a terminal does; the time of the write."""
        t = now_ns()
        os.write(self.master, key)
        return t

    # --- the process's own counters ----------------------------------------

    def syscw(self):
        """Write system calls made so far (/proc/PID/io)."""
        try:
            with open(f"/proc/{self.pid}/io") as f:
                for line in f:
                    if line.startswith("syscw:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def cpu_ns(self):
        """CPU time of all threads so far, in ns (schedstat, else clock ticks)."""
        total = 0
        found = False
        for path in glob.glob(f"/proc/{self.pid}/task/*/schedstat"):
            try:
                with open(path) as f:
                    total += int(f.read().split()[0])
                    found = True
            except (OSError, ValueError, IndexError):
                pass
        if found:
            return total
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])  # utime, stime
            return ticks * 1_000_000_000 // os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            return 0

    def peak_rss_kb(self):
        """VmHWM of /proc/PID/status, in KiB."""
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def close(self):
        if self.proc.poll() is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()
        os.close(self.master)

    def last_words(self):
        """The last line of text the process wrote, escape sequences removed."""
        text = re.sub(r"\x1b\[[0-?]*[ -/]*[@-~]|\x1b.", "", self.recent.decode(errors="replace"))
        lines = [ln.strip() for ln in re.split(r"[\r\n]+", text) if ln.strip()]
        return lines[-1] if lines else ""

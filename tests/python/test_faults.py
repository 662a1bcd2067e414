"""Terminal faults and big inputs, end to end on a real pty.

The terminal hanging up, signals sent from outside during a run, a window
that changes size, ten-megabyte texts, and bytes that are not UTF-8. After
each of them the run must end the way it should, without spinning, and leave
the terminal's attributes as it found them.
"""

import hashlib
import os
import re
import select
import signal
import time

import pytest

from clipboard_servers import LOADING, wait_until
from ptyharness import first_frame, k, ESC, KEYS, TIME_SCALE

TIMEOUT = "KOVA_TIMEOUT_ERROR"
BIG = 10 * 1024 * 1024

# Child-side helpers: the call's outcome without the attribute check (a hung
# up terminal has no attributes left to read), the CPU time spent so far,
# and the length and hash of a result too big to report.
CHILD_TOOLS = '''
import hashlib, resource

def outcome(fn, *args, **kwargs):
    try:
        return {"value": fn(*args, **kwargs)}
    except BaseException as e:
        return {"error": type(e).__name__, "message": str(e)}

def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime

def digest(text):
    data = text.encode()
    return [len(data), hashlib.sha256(data).hexdigest()]

def status_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
'''


def digest(data):
    return [len(data), hashlib.sha256(data).hexdigest()]


# -- the terminal hangs up ---------------------------------------------------------

class PipeOutput:
    """The child's standard output as a pipe that the test drains."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        self.seen = b""

    def wait_for(self, needle, timeout=10.0):
        deadline = time.monotonic() + timeout
        while needle not in self.seen:
            left = deadline - time.monotonic()
            assert left > 0, f"{needle!r} never reached standard output; got {self.seen!r}"
            if select.select([self.read_end], [], [], min(left, 0.1))[0]:
                self.seen += os.read(self.read_end, 65536)

    def close(self):
        os.close(self.read_end)


@pytest.fixture
def pipe_output():
    out = PipeOutput()
    yield out
    out.close()


# The pty is the child's controlling terminal: closing it sends SIGHUP, which
# ends a program at once. One that outlives its terminal (nohup, or a SIGHUP
# handler of its own) goes on to read from it, and that read fails.
OUTLIVE_THE_TERMINAL = "import signal\nsignal.signal(signal.SIGHUP, signal.SIG_IGN)\n"


def hang_up_script(call):
    # the call's own CPU time: the interpreter's start (a quarter of a
    # second under qemu) is no part of what a spinning run would burn
    return (CHILD_TOOLS + OUTLIVE_THE_TERMINAL + "before = cpu_seconds()\n"
            f"report(**outcome({call}))\nreport(cpu=cpu_seconds() - before)\n")


HANG_UPS = [
    # (id, call, typed before the hang-up, what the output shows by then)
    ("idle", 'kin.multiline_input, "> "', "ab", b"ab"),
    # a time-out still to come must not turn the hang-up into a quiet wait
    ("time-out-running", 'kin.multiline_input, "> ", timeout_ms=5000', "ab", b"ab"),
    ("edit", 'kin.multiline_edit, "> ", "abc"', "", b"abc"),
    # the decoder is waiting for the rest of a character
    ("inside-a-character", 'kin.multiline_input, "> "', b"ab\xe4", b"ab"),
]


@pytest.mark.parametrize("call,typed,shown", [h[1:] for h in HANG_UPS], ids=[h[0] for h in HANG_UPS])
def test_hang_up_ends_the_run_with_an_error(spawn_pty, pipe_output, call, typed, shown):
    child = spawn_pty(hang_up_script(call), stdout=pipe_output.write_end)
    os.close(pipe_output.write_end)
    pipe_output.wait_for(b"> ")
    child.send(typed, wait=False)
    pipe_output.wait_for(shown)
    child.close_master()
    assert child.report() == {"error": "RuntimeError", "message": "read: Input/output error"}
    # the error left the block as an ending does: the traceback starts on a new line
    pipe_output.wait_for(b"\x1b[?2004l")
    assert pipe_output.seen.endswith(b"\x1b[999G\r\n\x1b[?2004l")
    # A generous bound: a run that spun on the hang-up burns a core
    assert child.report()["cpu"] < 1.0


def test_hang_up_while_a_paste_is_pending_stops_the_read(spawn_pty, pipe_output, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = spawn_pty(hang_up_script('kin.multiline_input, "> "'), stdout=pipe_output.write_end,
                      env=slow_xclipboard.env)
    os.close(pipe_output.write_end)
    pipe_output.wait_for(b"> ")
    child.send("ab" + k("ctrl_v"), wait=False)
    pipe_output.wait_for(LOADING.encode())
    child.close_master()
    # the gate stays shut: the tool is stopped, not waited for
    assert child.has_reported(within=3.0), "the error waited for the clipboard tool"
    assert child.report() == {"error": "RuntimeError", "message": "read: Input/output error"}
    assert not slow_xclipboard.read_finished()
    assert child.report()["cpu"] < 1.0


# -- signals from outside during a run ----------------------------------------------

OUTSIDE_SIGNALS = [
    # (id, set-up in the child, signals sent, what the call gives, handler calls)
    ("sigterm-handler", "signal.signal(signal.SIGTERM, note)", [signal.SIGTERM], {"value": "abcd"}, 1),
    ("sigint-handler", "signal.signal(signal.SIGINT, note)", [signal.SIGINT], {"value": "abcd"}, 1),
    ("sigwinch", "", [signal.SIGWINCH], {"value": "abcd"}, 0),
    ("sigwinch-handler", "signal.signal(signal.SIGWINCH, note)", [signal.SIGWINCH], {"value": "abcd"}, 1),
    ("stop-and-continue", "", [signal.SIGSTOP, signal.SIGCONT], {"value": "abcd"}, 0),
]


def process_state(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        return f.read().rsplit(b")", 1)[1].split()[0].decode()


@pytest.mark.parametrize("setup,signals,want,calls", [s[1:] for s in OUTSIDE_SIGNALS],
                         ids=[s[0] for s in OUTSIDE_SIGNALS])
def test_signal_from_outside_lets_the_run_go_on(spawn_pty, setup, signals, want, calls):
    script = f"""
        import signal
        calls = []
        def note(*args):
            calls.append(args[0])
        {setup}
        run(kin.multiline_input, "> ")
        report(calls=len(calls))
    """
    child = first_frame(spawn_pty(script))
    child.send("ab")
    child.wait_for("> ab")
    for sig in signals:
        os.kill(child.proc.pid, sig)
        if sig == signal.SIGSTOP:
            assert wait_until(lambda: process_state(child.proc.pid), lambda s: s == "T", timeout=10) == "T"
            # typed while stopped: the keys wait in the terminal
            child.send("cd", wait=False)
    if signal.SIGSTOP not in signals:
        child.send("cd")
    child.wait_for("> abcd")
    assert not child.has_reported(within=0.3), "the signal ended the run"
    child.send("\r")
    assert child.report() == {**want, "attrs_restored": True}
    assert child.report() == {"calls": calls}


def test_time_out_expires_while_signals_keep_coming(spawn_pty):
    # A signal every 100 ms, ten times within the time-out: each interrupted
    # wait must go on with what is left of it, not start over.
    script = """
        import signal
        signal.signal(signal.SIGALRM, lambda *a: None)
        signal.setitimer(signal.ITIMER_REAL, 0.1, 0.1)
        run(kin.multiline_input, "> ", timeout_ms=1000)
    """
    child = spawn_pty(script)
    assert child.report(timeout=20) == {"value": TIMEOUT, "attrs_restored": True}


def test_keys_arrive_whole_through_a_storm_of_signals(spawn_pty):
    # A signal every 2 ms interrupts every wait: for the next key, for the
    # rest of an escape sequence, and for a lone ESC to end (20 ms).
    script = """
        import signal
        calls = []
        signal.signal(signal.SIGALRM, lambda *a: calls.append(1))
        signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
        run(kin.multiline_input, "> ")
        signal.setitimer(signal.ITIMER_REAL, 0)
        report(calls=len(calls))
    """
    child = first_frame(spawn_pty(script))
    child.send("中🙂 abc" + k("left", "left") + "X" + k("ctrl_e") + ESC)
    # the lone ESC must end on its own before anything else is typed
    child.wait_drawn()
    child.send("Y" + k("ctrl_left") + "W" + k("ctrl_delete") + "\r")
    assert child.report(timeout=30) == {"value": "中🙂 W", "attrs_restored": True}
    assert child.report()["calls"] >= 1


def cpu_seconds_of(pid):
    """The user and system time a process has spent, from /proc."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.parametrize("handler", ["", "signal.signal(signal.SIGWINCH, lambda *a: None)"],
                         ids=["no-handler", "host-handler"])
def test_resizing_sleeps_while_the_size_settles(spawn_pty, handler):
    text = "the quick brown fox jumps over the lazy dog and runs"
    script = f"""
        import signal
        {handler}
        run(kin.multiline_edit, "> ", {text!r}, True)
    """
    child = spawn_pty(script, cols=80)
    child.wait_for(lambda c: c.display()[0] == "> " + text, what="the first frame")
    before = cpu_seconds_of(child.proc.pid)
    for i in range(10):
        cols = 40 if i % 2 == 0 else 80
        child.resize(24, cols)
        # each size held until its frame is drawn: the whole wait for it to settle
        want = ["> " + text, ""] if cols == 80 else ["> the quick brown fox jumps over the", "lazy dog and runs"]
        child.wait_for(lambda c: c.display()[:2] == want, what=f"the frame at {cols} columns")
    spent = cpu_seconds_of(child.proc.pid) - before
    # a generous bound: a wait that returned at once while the size settled
    # burnt about 0.3 s per resize
    assert spent < 0.5, f"{spent:.2f} CPU seconds for 10 resizes"
    child.send("!")
    child.key("ctrl_d")
    assert child.report() == {"value": text + "!", "attrs_restored": True}


# -- a terminal left non-blocking ------------------------------------------------------

# The child leaves its terminal non-blocking, as asyncio's connect_read_pipe on
# stdin does (stdin and stdout share the file): 200 lines printed before the
# run, 200 from a thread while the run has the terminal, then 16 KB submitted.
NON_BLOCKING_SCRIPT = """
import threading, time
os.set_blocking(0, False)
line = "x" * 150
for i in range(200):
    kin.print_above(f"line {i:03d} {line}\\n")

def during():
    # once the run has the terminal (raw mode on), so these go through its frames
    while termios.tcgetattr(0)[3] & termios.ICANON:
        time.sleep(0.005)
    for i in range(200, 400):
        kin.print_above(f"line {i:03d} {line}\\n")
    report(printed=True)

threading.Thread(target=during).start()
run(lambda: kin.multiline_edit("> ", "y" * 16384 + "<END>", False))
report(still_non_blocking=not os.get_blocking(0))
"""


def read_slowly(child, until, timeout=60.0):
    """Reads the terminal a kilobyte at a time with pauses, as a slow link
    would, so that the child's writes find it full; its reports as they come."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while not until(child):
        assert time.monotonic() < deadline, f"timed out; screen:\n{child.text()}\nstderr: {child.stderr_text()}"
        ready, _, _ = select.select([child.master, child._report_fd], [], [], 0.05)
        if child._report_fd in ready:
            child._reports += os.read(child._report_fd, 65536)
        if child.master in ready:
            try:
                data = os.read(child.master, 1024)
            except OSError:
                data = b""
            if not data:
                return  # the child is gone: what it reported tells
            child.raw += data
            child.stream.feed(data)
            time.sleep(0.002)


def test_a_non_blocking_terminal_loses_nothing(spawn_pty):
    child = spawn_pty(NON_BLOCKING_SCRIPT, cols=200)
    read_slowly(child, lambda c: b"\n" in c._reports and b"<END>" in c.raw)
    assert child.report() == {"printed": True}
    child.send(k("ctrl_d"), wait=False)
    read_slowly(child, lambda c: b"\n" in c._reports)
    out = child.report()
    assert out.get("value") == "y" * 16384 + "<END>", {key: v for key, v in out.items() if key != "value"}
    assert out["attrs_restored"] is True
    # every line, whole and in order
    lines = re.findall(rb"line (\d{3}) (x*)\r?\n", bytes(child.raw))
    assert [int(n) for n, _ in lines] == list(range(400))
    assert all(len(xs) == 150 for _, xs in lines)
    # the flag is the host's: left as it was
    assert child.report() == {"still_non_blocking": True}


# -- ten-megabyte texts ---------------------------------------------------------------

def big_text(unit):
    """About 10 MiB of valid UTF-8 between two markers, ending in no space."""
    body = (unit * (BIG // len(unit.encode()) + 1)).encode()[:BIG].decode(errors="ignore")
    return "<BEGIN>" + body.rstrip() + "<END>"


BIG_TEXTS = {
    "many-lines": "the quick brown fox jumps over the lazy dog \u00e9\u4e2d 0123456789\n",
    # one line of 10 MiB: every redraw lays out a line wrapped into ~200k rows
    "one-line": "w\u00f6rd \u4e2d\u6587 ",
}

BIG_EDIT_SCRIPT = CHILD_TOOLS + '''
with open(os.environ["KOVA_TEST_TEXT"], encoding="utf-8") as f:
    data = f.read()
run(lambda: digest(kin.multiline_edit("> ", data, False)))
'''


def resident_bytes(pid, field="VmRSS"):
    """A field of the process's /proc status (VmRSS, VmHWM), in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no {field} for process {pid}")


# Memory is judged by what it grows with, not by its sum: the sum holds the
# interpreter, the caller's own copies and, in the AddressSanitizer build,
# the sanitizer's (its shadow, and the 16 MB of freed blocks it keeps back
# before reuse, about 1.6 of these texts).
EDIT_ROUNDS = 4


@pytest.mark.parametrize("kind", BIG_TEXTS)
def test_ten_megabyte_initial_text(spawn_pty, tmp_path, kind):
    text = big_text(BIG_TEXTS[kind])
    size = len(text.encode())
    path = tmp_path / "initial.txt"
    path.write_text(text, encoding="utf-8")
    child = first_frame(spawn_pty(BIG_EDIT_SCRIPT, env={"KOVA_TEST_TEXT": str(path)}))
    # every key below must come back as a frame; the deadlines only catch a hang
    child.wait_for(lambda c: any(row.endswith("<END>") for row in c.display()), timeout=60,
                   what="the end of the text with the cursor")

    def edit_both_ends(n):
        child.send(k("ctrl_up") + "X")
        child.wait_for(lambda c: c.display()[0].startswith("> " + "X" * n + "<BEGIN>"), timeout=60,
                       what=f"X number {n} at the start of the text")
        child.send(k("ctrl_down") + "Y")
        child.wait_for(lambda c: any(row.endswith("<END>" + "Y" * n) for row in c.display()), timeout=60,
                       what=f"Y number {n} after the end of the text")

    # the first round sizes the editor's storage; later keys reuse it
    edit_both_ends(1)
    settled = resident_bytes(child.proc.pid)
    for n in range(2, EDIT_ROUNDS + 2):
        edit_both_ends(n)
    grew = resident_bytes(child.proc.pid) - settled
    # A key that kept a copy of the text (an undo step holding the whole
    # text, a frame never freed) would add a text per key: 16 of them here.
    assert grew < 3 * size, f"{4 * EDIT_ROUNDS} keys grew the process by {grew / size:.2f} texts"
    child.send(k(*["left"] * (EDIT_ROUNDS + 1), "backspace"))
    tail = "<END" + "Y" * (EDIT_ROUNDS + 1)
    child.wait_for(lambda c: any(row.endswith(tail) for row in c.display()), timeout=60, what="the '>' deleted")
    child.send("\r")
    want = ("X" * (EDIT_ROUNDS + 1) + text[:-1] + "Y" * (EDIT_ROUNDS + 1)).encode()
    assert child.report(timeout=60) == {"value": digest(want), "attrs_restored": True}


BIG_PASTE_SCRIPT = CHILD_TOOLS + '''
run(lambda: digest(kin.multiline_input("> ")))
'''


def test_ten_megabyte_paste(spawn_pty, xclipboard):
    text = big_text("the quick brown fox jumps over the lazy dog \u00e9\u4e2d 0123456789\n")
    data = text.encode()
    xclipboard.set(data)
    child = first_frame(spawn_pty(BIG_PASTE_SCRIPT, cols=120, env=xclipboard.env))
    child.send("ab")
    child.wait_for("> ab")
    before = resident_bytes(child.proc.pid)
    # the peak from here on: the high-water mark starts again at the present size
    with open(f"/proc/{child.proc.pid}/clear_refs", "w") as f:
        f.write("5")
    child.send(k("ctrl_v"))
    count = f": {round(len(data) / 5.1)} words]"
    child.wait_for(lambda c: c.display()[0].startswith("> ab[<BEGIN>the quick") and c.display()[0].endswith(count),
                   timeout=60, what="the collapsed paste")
    child.send("!")
    child.wait_for(lambda c: c.display()[0].endswith(count + "!"), timeout=60, what="a key typed after the paste")
    # The landed text and the tool's output it came from, at the peak: no
    # copy per piece read from the tool, none left over from the landing.
    peak = resident_bytes(child.proc.pid, "VmHWM") - before
    assert peak < 4 * len(data), f"the paste's peak was {peak / len(data):.2f} times its size"
    child.send("\r")
    assert child.report(timeout=60) == {"value": digest(b"ab" + data + b"!"), "attrs_restored": True}


# -- memory runs out ----------------------------------------------------------------

# The child's address space is limited to its size now and 56 MB more, too
# little to hold a paste of 50 MB or a clipboard of 24 MB as it grows. A
# marker keeps these out of the AddressSanitizer run, whose shadow memory
# cannot live under such a limit, and out of the run under qemu, which
# applies none.
LIMITED_MEMORY = CHILD_TOOLS + """
resource.setrlimit(resource.RLIMIT_AS, (status_bytes("VmSize") + 56 * 1024 * 1024, resource.RLIM_INFINITY))
"""


def send_while_reading(child, data, timeout=120.0):
    """Types data without blocking on a full terminal, reading what the
    child writes meanwhile, until all of it is sent, the child has reported
    or it has ended."""
    os.set_blocking(child.master, False)
    deadline = time.monotonic() + timeout * TIME_SCALE
    sent = 0
    while sent < len(data) and not child.has_reported() and child.proc.poll() is None:
        assert time.monotonic() < deadline, f"sent {sent} of {len(data)} bytes; stderr: {child.stderr_text()}"
        _, writable, _ = select.select([], [child.master], [], 0.05)
        if writable:
            try:
                sent += os.write(child.master, data[sent:sent + 65536])
            except BlockingIOError:
                pass
        child._pump(0)
    os.set_blocking(child.master, True)


@pytest.mark.address_space
def test_a_terminal_paste_too_big_for_memory_raises_memory_error(spawn_pty):
    child = first_frame(spawn_pty(LIMITED_MEMORY + 'run(kin.multiline_input, "> ")\nreport(alive=True)\n'))
    line = b"the quick brown fox jumps over the lazy dog 0123456789\n"
    # twice what the limit leaves: however the reads grow their buffers, it cannot fit
    send_while_reading(child, b"\x1b[200~" + line * (112 * 1024 * 1024 // len(line)) + b"\x1b[201~")
    out = child.report(timeout=60)
    assert (out.get("error"), out["attrs_restored"]) == ("MemoryError", True), out
    # the block left and bracketed paste off, as an error leaves them
    assert bytes(child.raw).endswith(b"\r\n\x1b[?2004l")
    assert child.report() == {"alive": True}


@pytest.mark.address_space
def test_a_clipboard_read_too_big_for_memory_lands_nothing(spawn_pty, tmp_path):
    # a Termux reader that prints a 24 MB clipboard
    tool = tmp_path / "termux-clipboard-get"
    tool.write_text(f"#!/bin/sh\nexec cat {tmp_path / 'content'}\n")
    tool.chmod(0o755)
    (tmp_path / "content").write_bytes(b"0123456789abcdef" * (24 * 1024 * 1024 // 16))
    env = {"PATH": f"{tmp_path}:/usr/bin:/bin", "TERMUX_VERSION": "0.118"}
    child = first_frame(spawn_pty(LIMITED_MEMORY + 'run(kin.multiline_input, "> ")\n', env=env))
    child.send("ab" + k("ctrl_v"))
    # the read fails and takes its placeholder with it, as any failed read does
    child.wait_for(lambda c: c.display()[0] == "> ab" and c.cursor() == (4, 0), timeout=30,
                   what="the placeholder gone")
    child.send("cd\r")
    assert child.report() == {"value": "abcd", "attrs_restored": True}


@pytest.mark.address_space
def test_an_allocation_that_fails_in_a_run_raises_memory_error(spawn_pty):
    # A word of 256 MB to copy with 64 MB of address space left: the copy
    # throws std::bad_alloc inside the run.
    script = CHILD_TOOLS + """
big = "x" * (256 << 20)
resource.setrlimit(resource.RLIMIT_AS, (status_bytes("VmSize") + (64 << 20), resource.RLIM_INFINITY))
run(kin.multiline_input, "> ", completions=lambda text, cursor: [big])
report(after="the program goes on")
"""
    child = first_frame(spawn_pty(script))
    child.send("ab")
    child.wait_for("> ab")
    child.key("tab")
    assert child.report(timeout=20) == {"error": "MemoryError", "message": "std::bad_alloc", "attrs_restored": True}
    assert child.report() == {"after": "the program goes on"}
    # the block is left as an ending leaves it: the cursor below it, modes off
    assert child.raw.rfind(b"\x1b[?2004l") > child.raw.rfind(b"\x1b[?2004h")
    assert child.cursor()[1] == 1


# -- bytes that are not UTF-8 ------------------------------------------------------------

AGAIN = """
run(kin.multiline_input, "again> ")
"""

TYPED_NOT_UTF8 = [
    # (id, call, typed, outcome): what is not UTF-8 is typed as U+FFFD
    ("stray-continuation", 'kin.multiline_input("> ")', b"a\x80b\r", "a\ufffdb"),
    ("overlong-slash", 'kin.multiline_input("> ")', b"a\xc0\xafb\r", "a\ufffd\ufffdb"),
    ("surrogate", 'kin.multiline_input("> ")', b"a\xed\xa0\x80b\r", "a\ufffd\ufffd\ufffdb"),
    ("edit-ctrl-d", 'kin.multiline_edit("> ", "x")', b"\xfe\x04", "x\ufffd"),
    ("autoreturn", 'kin.multiline_input_autoreturn("> ", ["yes"])', b"\xffyes\r", "\ufffdyes"),
    # refused before the run: the terminal is untouched
    ("initial-bytes", 'kin.multiline_edit("> ", b"caf\\xe9")', b"", "ValueError"),
    # the replacement is one unit to the editor, and deleting it mends the text
    ("deleted-again", 'kin.multiline_input("> ")', b"a\xffb" + k("left", "backspace").encode() + b"\r", "ab"),
]


@pytest.mark.parametrize("call,typed,want", [t[1:] for t in TYPED_NOT_UTF8], ids=[t[0] for t in TYPED_NOT_UTF8])
def test_typed_bytes_that_are_not_utf8(spawn_pty, call, typed, want):
    child = spawn_pty(f"run(lambda: {call})" + AGAIN)
    if typed:
        first_frame(child)
        child.send(typed)
    out = child.report()
    assert out.get("error", out.get("value")) == want
    assert out["attrs_restored"] is True
    # the terminal is fit for the next run
    child.wait_for("again>")
    child.send("ok\r")
    assert child.report() == {"value": "ok", "attrs_restored": True}


@pytest.mark.parametrize(
    "clip,shown",
    [
        (b"caf\xe9 au lait", "> caf\ufffd au lait"),
        # collapsed: the label is made from the text as it landed, 8 bytes for each "\xe9t\xe9 "
        (b"\xe9t\xe9 " * 50,
         "> [" + "\ufffdt\ufffd " * 3 + " ...... \ufffd " + "\ufffdt\ufffd " * 4 + ": 78 words]"),
    ],
    ids=["short", "collapsed"],
)
def test_pasted_bytes_that_are_not_utf8(spawn_pty, xclipboard, clip, shown):
    xclipboard.set(clip)
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")' + AGAIN, env=xclipboard.env, cols=120))
    child.send(k("ctrl_v"))
    child.wait_for(lambda c: c.display()[0] == shown, what=repr(shown))
    child.send("\r")
    # each byte that is not UTF-8 landed as U+FFFD
    assert child.report() == {"value": clip.decode("utf-8", "replace"), "attrs_restored": True}
    child.wait_for("again>")
    child.send("ok\r")
    assert child.report() == {"value": "ok", "attrs_restored": True}

"""Real clipboard servers for the tests: Xvfb, a headless sway, a private tmux.

Each fixture starts its server, waits until it answers, and at the end stops
exactly the process it started, by pid.
"""

import dataclasses
import glob
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import struct
import time
import zlib

import pytest

from needs import missing, need_tools

__all__ = [
    "xvfb_display", "sway_wayland", "tmux_server", "TmuxServer", "wait_until", "stop_pid",
    "LOADING", "XClipboard", "xclipboard", "slow_xclipboard", "tiny_png", "fake_image_tools",
]

NOBODY = 65534

# what the editor shows while a clipboard read is in flight
LOADING = "[loading clipboard...]"
GATED_XCLIP = pathlib.Path(__file__).parent / "tools" / "gated_xclip"


def wait_until(probe, done, timeout=15.0, interval=0.05):
    """Calls probe() until done(value) holds or the time is up; the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if done(value) or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def _gone(pid):
    # A daemon that init never reaps lingers as a zombie: that counts as gone.
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] == b"Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def stop_pid(pid, *, group=False, timeout=10.0):
    """SIGTERM to pid (or its process group), then SIGKILL if it stays."""
    send = os.killpg if group else os.kill
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            send(pid, sig)
        except ProcessLookupError:
            return
        if wait_until(lambda: _gone(pid), bool, timeout=timeout):
            return


def _stop_child(proc, *, group=False):
    stop_pid(proc.pid, group=group)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


def _connectable(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def _log_tail(path, lines=15):
    try:
        return "\n".join(pathlib.Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


@pytest.fixture(scope="session")
def xvfb_display():
    """An Xvfb server on a display number it picks itself: ":N"."""
    need_tools("Xvfb")
    # -displayfd makes Xvfb choose a free display and write its number once
    # it accepts connections, so no number is guessed and raced for.
    # -noreset: by default the server resets when its last client leaves (the
    # probe below is one), and a client that comes during a reset is refused.
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    finally:
        os.close(read_end)
    if not number.strip().isdigit():
        _stop_child(proc)
        pytest.fail(f"Xvfb did not report a display (exit status {proc.poll()})")
    display = ":" + number.strip().decode()
    socket_path = f"/tmp/.X11-unix/X{number.strip().decode()}"
    if not wait_until(lambda: _connectable(socket_path), bool, timeout=15):
        _stop_child(proc)
        pytest.fail(f"Xvfb on {display} does not answer")
    yield display
    _stop_child(proc)


@pytest.fixture(scope="session")
def sway_wayland():
    """A headless sway; the absolute path of its Wayland socket."""
    need_tools("sway", "wl-copy", "wl-paste")
    runtime = tempfile.mkdtemp(prefix="kova-sway-")
    config = os.path.join(runtime, "config")
    pathlib.Path(config).write_text("")
    command = ["sway", "-c", config]
    if os.getuid() == 0:
        # sway refuses to run as root: it runs as nobody in a runtime
        # directory of its own; root clients still reach its socket by path.
        if shutil.which("setpriv") is None:
            shutil.rmtree(runtime)
            missing("running as root and setpriv is missing to start sway as another user")
        os.chown(runtime, NOBODY, NOBODY)
        command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
    os.chmod(runtime, 0o700)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": runtime,
        "XDG_RUNTIME_DIR": runtime,
        "WLR_BACKENDS": "headless",
        "WLR_LIBINPUT_NO_DEVICES": "1",
        "WLR_RENDERER": "pixman",
    }
    log_path = os.path.join(tempfile.gettempdir(), f"kova-sway-{os.getpid()}.log")
    with open(log_path, "wb") as log:
        # A session of its own, so that the whole group can be stopped.
        proc = subprocess.Popen(command, env=env, cwd=runtime, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)

    def wayland_socket():
        for path in sorted(glob.glob(os.path.join(runtime, "wayland-*"))):
            if not path.endswith(".lock") and _connectable(path):
                return path
        return None

    path = wait_until(wayland_socket, lambda p: p is not None or proc.poll() is not None, timeout=30)
    if path is None:
        status = proc.poll()
        reason = f"headless sway did not start here (exit status {status}): {_log_tail(log_path)}"
        _stop_sway(proc, runtime, log_path)
        missing(reason)
    yield path
    _stop_sway(proc, runtime, log_path)


def _stop_sway(proc, runtime, log_path):
    _stop_child(proc, group=True)
    shutil.rmtree(runtime, ignore_errors=True)
    try:
        os.unlink(log_path)
    except OSError:
        pass


@dataclasses.dataclass
class TmuxServer:
    socket_path: str
    pid: int
    name: str
    tmpdir: str

    @property
    def tmux_env(self):
        """The TMUX value a client inside this server's session would see."""
        return f"{self.socket_path},{self.pid},0"

    def run(self, *args, input=None):
        """tmux ARGS... against this server."""
        env = {"PATH": "/usr/bin:/bin", "TMUX_TMPDIR": self.tmpdir}
        return subprocess.run(["tmux", "-L", self.name, *args], env=env, input=input, capture_output=True,
                              timeout=30, check=True).stdout


@pytest.fixture(scope="session")
def tmux_server():
    """A private tmux server with one detached session."""
    need_tools("tmux")
    tmpdir = tempfile.mkdtemp(prefix="kova-tmux-")
    env = {"PATH": "/usr/bin:/bin", "TMUX_TMPDIR": tmpdir, "HOME": tmpdir, "SHELL": "/bin/sh"}
    name = f"kova-{os.getpid()}"
    subprocess.run(["tmux", "-L", name, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24"],
                   env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=True)
    # Answering this is the sign that the server is up.
    socket_path, pid = subprocess.run(
        ["tmux", "-L", name, "display-message", "-p", "#{socket_path} #{pid}"],
        env=env, capture_output=True, timeout=30, check=True, text=True).stdout.split()
    server = TmuxServer(socket_path=socket_path, pid=int(pid), name=name, tmpdir=tmpdir)
    yield server
    stop_pid(server.pid)
    shutil.rmtree(tmpdir, ignore_errors=True)


class XClipboard:
    """The clipboard of the test display, and the xclip the editor will run."""

    def __init__(self, display, directory, gated):
        self.real_xclip = shutil.which("xclip")
        self.display = display
        bin_dir = directory / "bin"
        self.gate = directory / "gate"
        bin_dir.mkdir()
        self.gate.mkdir()
        (bin_dir / "xclip").symlink_to(GATED_XCLIP if gated else self.real_xclip)
        self.env = {
            "PATH": str(bin_dir),
            "DISPLAY": display,
            "TMUX": "",
            "KOVA_GATE_DIR": str(self.gate),
            "KOVA_REAL_XCLIP": self.real_xclip,
        }

    def _xclip(self, *args, data=None):
        # xclip -i stays behind to serve the selection: its output must not
        # be a pipe that this call would wait on
        return subprocess.run([self.real_xclip, "-selection", "clipboard", *args], input=data,
                              env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display},
                              stdout=subprocess.DEVNULL if data is not None else subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=15)

    def set(self, data):
        data = data.encode() if isinstance(data, str) else data
        self._xclip("-i", data=data)
        got = wait_until(lambda: self._xclip("-o").stdout, lambda out: out == data, timeout=10)
        assert got == data, "the X clipboard did not take the text"

    def open_gate(self):
        (self.gate / "open").touch()

    def read_finished(self):
        return (self.gate / "done").exists()

    def reads_started(self):
        runs = self.gate / "runs"
        return len(runs.read_text().splitlines()) if runs.exists() else 0


@pytest.fixture
def xclipboard(xvfb_display, tmp_path):
    need_tools("xclip")
    return XClipboard(xvfb_display, tmp_path, gated=False)


@pytest.fixture
def slow_xclipboard(xvfb_display, tmp_path):
    need_tools("xclip")
    return XClipboard(xvfb_display, tmp_path, gated=True)


def tiny_png(width=3, height=2):
    """A valid PNG of a few pixels, different for each size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes((x * 40 % 256, y * 90 % 256, 200)) for x in range(width))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# Fake wl-paste and xclip over a directory: "types" lists what is offered, one
# a line, and each type's bytes are in a file named after it ("/" as "_").
# Each answers as the real one does: wl-paste without --type writes the first
# type offered, and "--type text" picks a text type; xclip -o asks for
# UTF8_STRING, and its TARGETS list starts with targets of its own.
_FAKE_WL_PASTE = r"""d=${0%/*}
case "$1" in
--list-types) exec /bin/cat "$d/types" ;;
--type)
  if [ "$2" = text ]; then
    t=$(/bin/grep -m1 -E '^(text/|UTF8_STRING$|STRING$|TEXT$)' "$d/types") || exit 1
  else
    t=$2; /bin/grep -qxF -- "$t" "$d/types" || exit 1
  fi ;;
*) t=$(/usr/bin/head -n1 "$d/types"); [ -n "$t" ] || exit 1 ;;
esac
exec /bin/cat "$d/$(echo "$t" | /usr/bin/tr / _)"
"""
_FAKE_XCLIP = r"""d=${0%/*}
t=UTF8_STRING
while [ $# -gt 0 ]; do
  case "$1" in -t) t=$2; shift ;; esac
  shift
done
if [ "$t" = TARGETS ]; then printf 'TARGETS\nTIMESTAMP\n'; exec /bin/cat "$d/types"; fi
/bin/grep -qxF -- "$t" "$d/types" || exit 1
exec /bin/cat "$d/$(echo "$t" | /usr/bin/tr / _)"
"""


def fake_image_tools(directory, tool, offers):
    """A directory with a fake "wl-paste" or "xclip" offering {type: bytes}, in order."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / tool
    path.write_text("#!/bin/sh\n" + {"wl-paste": _FAKE_WL_PASTE, "xclip": _FAKE_XCLIP}[tool])
    path.chmod(0o755)
    (directory / "types").write_text("".join(t + "\n" for t in offers))
    for kind, data in offers.items():
        (directory / kind.replace("/", "_")).write_bytes(data)
    return directory

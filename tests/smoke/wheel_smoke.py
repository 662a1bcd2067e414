"""A short check of an installed wheel, with nothing but the standard library.

Run by the interpreter of the environment the wheel went into, from a
directory where no source tree is importable:

  - in a pty, the editor shows what is typed and Enter returns it;
  - through xclip on a private Xvfb display, a text set by the module is read
    back by xclip, and one set by xclip is read back by the module.
"""

import fcntl
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import _kova_prompt

TYPED = "hello from the wheel"
CLIPBOARD_TEXTS = ("wheel → xclip: héllo 世界", "xclip → wheel: 😀 done")


def fail(message):
    sys.exit(f"smoke: {message}")


def read_until(fd, predicate, timeout, what):
    data, deadline = b"", time.monotonic() + timeout
    while not predicate(data):
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f"timed out waiting for {what}; got {data!r}")
        if select.select([fd], [], [], left)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                fail(f"end of output before {what}; got {data!r}")
            data += chunk
    return data


def typed_text_comes_back():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    report_r, report_w = os.pipe()
    child = ("import os, json\nfrom _kova_prompt import input as kin\n"
             "text = kin.multiline_input('> ')\n"
             f"os.write({report_w}, json.dumps(text).encode())\n")
    proc = subprocess.Popen([sys.executable, "-c", child], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            pass_fds=(report_w,), start_new_session=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    os.close(slave)
    os.close(report_w)
    try:
        read_until(master, lambda d: b"> " in d, 20, "the prompt")
        os.write(master, TYPED.encode())
        read_until(master, lambda d: TYPED.encode() in d, 20, "the typed text on the screen")
        os.write(master, b"\r")
        report = read_until(report_r, lambda d: d.endswith(b'"'), 20, "the returned text")
        if json.loads(report) != TYPED:
            fail(f"multiline_input returned {report!r}, not {TYPED!r}")
        if proc.wait(20) != 0:
            fail(f"the editor's process ended with {proc.returncode}: {proc.stderr.read().decode()}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        os.close(master)
        os.close(report_r)
    print("smoke: typed text shown and returned")


def start_xvfb():
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = read_until(read_end, lambda d: d.endswith(b"\n"), 30, "Xvfb's display number")
    os.close(read_end)
    return proc, ":" + number.decode().strip()


def clipboard_round_trip():
    xclip = shutil.which("xclip")
    if xclip is None or shutil.which("Xvfb") is None:
        fail("xclip and Xvfb are needed for the clipboard check")
    xvfb, display = start_xvfb()
    bin_dir = tempfile.mkdtemp(prefix="kova-smoke-")
    try:
        # xclip alone on PATH: the module picks the first tool it finds.
        os.symlink(xclip, os.path.join(bin_dir, "xclip"))
        env = dict(os.environ, PATH=bin_dir, DISPLAY=display, TMUX="")
        tool_env = {"PATH": "/usr/bin:/bin", "DISPLAY": display}
        to_xclip, from_xclip = CLIPBOARD_TEXTS
        child = ("import sys\nfrom _kova_prompt import clipboard\n"
                 f"sys.exit(0 if clipboard.set_text({to_xclip!r}, debug=True) else 1)\n")
        subprocess.run([sys.executable, "-c", child], env=env, check=True, timeout=30, stdout=subprocess.DEVNULL)
        got = subprocess.run([xclip, "-selection", "clipboard", "-o"], env=tool_env, capture_output=True,
                             timeout=30).stdout.decode()
        if got != to_xclip:
            fail(f"xclip read {got!r} after set_text({to_xclip!r})")
        subprocess.run([xclip, "-selection", "clipboard", "-i"], input=from_xclip.encode(), env=tool_env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)
        child = "import json\nfrom _kova_prompt import clipboard\nprint(json.dumps(clipboard.get_text(debug=True)))\n"
        done = subprocess.run([sys.executable, "-c", child], env=env, capture_output=True, timeout=30, check=True)
        if json.loads(done.stdout) != from_xclip:
            fail(f"get_text gave {done.stdout!r} after xclip took {from_xclip!r}; {done.stderr!r}")
    finally:
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait(10)
        shutil.rmtree(bin_dir)
    print("smoke: clipboard round trip through xclip")


def main():
    where = os.path.dirname(os.path.abspath(_kova_prompt.__file__))
    if not where.startswith(sys.prefix + os.sep):
        fail(f"_kova_prompt comes from {where}, not from this environment ({sys.prefix})")
    typed_text_comes_back()
    clipboard_round_trip()


if __name__ == "__main__":
    main()

"""Keystroke benchmark: three editors in an 80x24 pty, side by side.

Each editor runs as its own driver program (bench/drivers/) editing a text of
a given size. The harness waits for the first draw, then sends keys one at a
time and records, per key, the time from its write to the last byte of its
redraw, the bytes the terminal received, the write calls (/proc/PID/io
syscw) and the CPU time; at the end the process's peak RSS. It also times the
import of each editor, a 1 MB paste sent the way a terminal sends its own
paste (bracketed paste), and, for ours, a 1 MB clipboard paste through real
xclip under Xvfb. Results: a table on stdout, and JSON, markdown and a PNG
chart in the output directory.

    .venv/bin/python bench/keystrokes.py [--quick] [--editors ours,prompt_toolkit,readline,echo]
"""

import argparse
import dataclasses
import os
import platform
import random
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from ptysession import PtySession, now_ns
import report

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVERS = os.path.join(HERE, "drivers")


@dataclasses.dataclass
class Editor:
    key: str
    label: str
    driver: str
    module: str  # what importing the editor costs
    has_paste: bool = False
    has_terminal_paste: bool = True


EDITORS = {
    "ours": Editor("ours", "ours (_kova_prompt)", "kova_driver.py", "_kova_prompt", has_paste=True),
    "prompt_toolkit": Editor("prompt_toolkit", "prompt_toolkit", "ptk_driver.py", "prompt_toolkit"),
    # input() returns at the paste's first line break: nothing to time
    "readline": Editor("readline", "GNU readline (input())", "readline_driver.py", "readline",
                       has_terminal_paste=False),
    # what a key costs with no editor at all: the pty, the scheduler, the harness
    "echo": Editor("echo", "raw echo (the floor)", "echo_driver.py", "tty", has_terminal_paste=False),
}

SIZES = [("empty", 0), ("1 KB", 1 << 10), ("100 KB", 100 << 10), ("1 MB", 1 << 20), ("10 MB", 10 << 20),
         ("1 MB one line", 1 << 20)]
QUICK_SIZES = ["empty", "100 KB"]
# texts of one logical line, without line breaks
ONE_LINE = {"1 MB one line"}
# the others' per-key cost grows with the text: minutes per row at these sizes
OURS_ONLY = {"10 MB", "1 MB one line"}
# the floor has no text to edit
FLOOR_SIZES = {"empty"}

# In the order they are sent: the typed letters are deleted again by
# Backspace, Left/Right and Up/Down come back to the end, and Ctrl+W eats the
# last words of the text.
KEYS = [
    ("type", None),
    ("backspace", b"\x7f"),
    ("left", b"\x1b[D"),
    ("right", b"\x1b[C"),
    ("up", b"\x1b[A"),
    ("down", b"\x1b[B"),
    # the forms no key reader waits after for a longer sequence
    ("home", b"\x1b[1~"),
    ("end", b"\x1b[4~"),
    ("ctrl+w", b"\x17"),
]

PASTE_BYTES = 1 << 20
CTRL_V = b"\x16"

WORDS = ("the quick brown fox jumps over lazy dog edit line text buffer key terminal "
         "cursor word paste redraw frame row column width screen draw byte").split()


def make_text(size, seed=1, one_line=False):
    """size bytes of ASCII words in lines of 80 columns, each ended by a newline
    (one_line: the same words, no line break)."""
    rng = random.Random(seed)
    if one_line:
        words = []
        total = 0
        while total < size:
            words.append(rng.choice(WORDS))
            total += len(words[-1]) + 1
        return " ".join(words)[:size - 1] + "x"
    lines = []
    total = 0
    while total <= size:
        line = ""
        while True:
            w = rng.choice(WORDS)
            if len(line) + len(w) + 1 > 80:
                break
            line = f"{line} {w}" if line else w
        line = line.ljust(80, ".")
        lines.append(line)
        total += 81
    text = "\n".join(lines)[:size]
    # A text ending in a newline or space would make Ctrl+W and typing at the
    # end start on an empty line; end on a letter.
    if text and text[-1] in "\n .":
        text = text[:-1] + "x"
    return text


def percentile(values, p):
    """Nearest-rank percentile."""
    if not values:
        return None
    s = sorted(values)
    k = max(0, min(len(s) - 1, -(-len(s) * p // 100) - 1))
    return s[int(k)]


def summarize(values):
    values = [v for v in values if v is not None]
    if not values:
        return {"n": 0, "median": None, "p95": None}
    return {"n": len(values), "median": statistics.median(values), "p95": percentile(values, 95)}


def driver_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLUMNS", "LINES", "TMUX", "WAYLAND_DISPLAY", "PROMPT_TOOLKIT_NO_CPR")}
    env["TERM"] = "xterm-256color"
    env.setdefault("LANG", "C.UTF-8")
    env["LC_ALL"] = "C.UTF-8"
    # readline would otherwise load the user's ~/.inputrc.
    env["INPUTRC"] = os.devnull
    if extra:
        env.update(extra)
    return env


# --- one editor, one buffer size ------------------------------------------


def wait_first_draw(args, s):
    """Settles the first draw of a fresh session: (ms from the start, or None; Settled)."""
    st = s.settle(s.spawn_ns, args.settle_ms, s.spawn_ns + int(args.first_draw_deadline * 1e9), need_output=True)
    if st.last_ns is None or st.exited or st.timed_out:
        return None, st
    return (st.last_ns - s.spawn_ns) / 1e6, st


def send_keys(args, s, kind, key, samples):
    """Sends up to args.keys keys of one kind into samples: (note or None, whether to go on)."""
    kind_start = time.monotonic()
    for i in range(args.keys):
        if i >= 3 and time.monotonic() - kind_start > args.kind_budget:
            return f"{kind}: stopped after {i} keys (time budget)", True
        data = key if key is not None else bytes([ord("a") + i % 26])
        w0, c0 = s.syscw(), s.cpu_ns()
        t0 = s.send(data)
        st = s.settle(t0, args.settle_ms, t0 + int(args.key_deadline * 1e9))
        if st.exited:
            return describe_failure(kind, st, s), False
        w1, c1 = s.syscw(), s.cpu_ns()
        samples.append({
            "latency_ms": None if st.last_ns is None else (st.last_ns - t0) / 1e6,
            "bytes": st.nbytes,
            "writes": None if w0 is None or w1 is None else w1 - w0,
            "cpu_ms": (c1 - c0) / 1e6,
            "timed_out": st.timed_out,
        })
        if st.timed_out:
            # The editor is still busy with this key; later keys would pile
            # up behind it, so this buffer size ends here.
            return f"{kind}: key {i + 1} still drawing after {args.key_deadline:g} s", False
    return None, True


def run_keys(args, editor, size_name, size, workdir):
    one_line = size_name in ONE_LINE
    text_path = os.path.join(workdir, f"text-{size}{'-line' if one_line else ''}.txt")
    if not os.path.exists(text_path):
        with open(text_path, "w", encoding="utf-8") as f:
            f.write(make_text(size, one_line=one_line))
    argv = [args.python, os.path.join(DRIVERS, editor.driver), text_path]
    result = {"editor": editor.key, "size_name": size_name, "size": size, "keys": {},
              "first_draw_ms": None, "first_draw_samples_ms": [], "peak_rss_kb": None,
              "truncated": None, "error": None}
    s = PtySession(argv, driver_env())
    try:
        ms, st = wait_first_draw(args, s)
        if ms is None:
            result["error"] = describe_failure("first draw", st, s)
            return result
        result["first_draw_samples_ms"].append(ms)
        result["cpr_answers"] = s.cpr_answers
        for kind, key in KEYS:
            result["keys"][kind] = []
            note, go_on = send_keys(args, s, kind, key, result["keys"][kind])
            if note and go_on:
                result["truncated"] = note
            elif note:
                result["error" if s.exited else "truncated"] = note
                break
        if not s.exited:
            result["peak_rss_kb"] = s.peak_rss_kb()
    finally:
        s.close()
    # One start is a noisy figure: a few more, each only to its first draw.
    for _ in range(args.first_draw_runs - 1):
        s = PtySession(argv, driver_env())
        try:
            ms, _ = wait_first_draw(args, s)
            if ms is not None:
                result["first_draw_samples_ms"].append(ms)
        finally:
            s.close()
    result["first_draw_ms"] = statistics.median(result["first_draw_samples_ms"])
    return result


def describe_failure(stage, st, session):
    what = "exited" if st.exited else ("timed out" if st.timed_out else "drew nothing")
    said = session.last_words()
    return f"{stage}: editor {what}" + (f": {said}" if said else "")


def summarize_run(run):
    out = {}
    for kind, samples in run["keys"].items():
        out[kind] = {
            "latency_ms": summarize([x["latency_ms"] for x in samples]),
            "bytes": summarize([x["bytes"] for x in samples]),
            "writes": summarize([x["writes"] for x in samples]),
            "cpu_ms": summarize([x["cpu_ms"] for x in samples]),
            "silent": sum(1 for x in samples if x["latency_ms"] is None),
        }
    run["summary"] = out
    every = [x for samples in run["keys"].values() for x in samples]
    run["all_keys"] = {
        "bytes": summarize([x["bytes"] for x in every]),
        "writes": summarize([x["writes"] for x in every]),
        "cpu_ms": summarize([x["cpu_ms"] for x in every]),
    }


# --- import time -----------------------------------------------------------


def import_ms(python, module, runs):
    """Median cumulative import time of module by `python -X importtime`."""
    samples = []
    pat = re.compile(r"import time:\s+\d+\s+\|\s+(\d+)\s+\|\s?(\S.*)$")
    for _ in range(runs):
        p = subprocess.run([python, "-X", "importtime", "-c", f"import {module}"],
                           capture_output=True, text=True, env=driver_env())
        if p.returncode != 0:
            return {"error": p.stderr.strip().splitlines()[-1] if p.stderr.strip() else "failed"}
        for line in p.stderr.splitlines():
            m = pat.match(line)
            if m and m.group(2).strip() == module:
                samples.append(int(m.group(1)) / 1000)
    if not samples:
        return {"error": "module not in -X importtime output"}
    return {"median_ms": statistics.median(samples), "samples_ms": samples}


def python_startup_ms(python, runs):
    samples = []
    for _ in range(runs):
        t = now_ns()
        subprocess.run([python, "-c", "pass"], check=True, env=driver_env())
        samples.append((now_ns() - t) / 1e6)
    return statistics.median(samples)


# --- 1 MB clipboard paste ---------------------------------------------------


class Xvfb:
    """An Xvfb on a display it picks itself, stopped by pid."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if not select.select([r], [], [], deadline - time.monotonic())[0]:
                break
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number.strip().decode()

    def stop(self):
        stop_process(self.proc)


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def serve_clipboard(env, path, size, tries=3):
    """An xclip owning the clipboard with the file's bytes: (process, None) or (None, why)."""
    problem = None
    for _ in range(tries):
        # -quiet keeps xclip in the foreground (so it is stopped by pid),
        # serving the selection until it is stopped.
        xclip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", path],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while xclip.poll() is None and time.monotonic() < deadline:
            p = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True)
            if len(p.stdout) == size:
                return xclip, None
            problem = (f"xclip -o: status {p.returncode}, {len(p.stdout)} bytes, "
                       f"{p.stderr.decode(errors='replace').strip()!r}")
            time.sleep(0.05)
        problem = f"xclip does not serve the clipboard (xclip -i: status {xclip.poll()}; {problem})"
        stop_process(xclip)
    return None, problem


def empty_text(workdir):
    """The path of an empty text for a driver to start from."""
    path = os.path.join(workdir, "text-0.txt")
    with open(path, "w") as f:
        f.write("")
    return path


def label_of(paste):
    """Our collapsed label's word count for the paste, and the bytes that show
    the label is drawn: the count, then the label's end (the row may wrap
    between the two). The count is the byte size / 5.1, rounded half away
    from zero."""
    words = int(len(paste.encode()) / 5.1 + 0.5)
    return words, (f"\x1b[1;33m{words}\x1b[0m".encode(), b"words\x1b[1;32m]")


def run_paste(args, editor, workdir):
    """Ctrl+V with 1 MB on the X clipboard: key to collapsed label on screen."""
    for tool in ("Xvfb", "xclip"):
        if shutil.which(tool) is None:
            return {"error": f"{tool} is not installed"}
    # Only xclip on the search path: the editor picks the first clipboard
    # tool it finds, and wl-paste would come before it.
    bindir = os.path.join(workdir, "paste-bin")
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "xclip")
    if not os.path.exists(link):
        os.symlink(shutil.which("xclip"), link)
    paste_path = os.path.join(workdir, "paste.txt")
    paste = make_text(PASTE_BYTES, seed=2)
    with open(paste_path, "w", encoding="utf-8") as f:
        f.write(paste)
    empty_path = empty_text(workdir)
    words, needles = label_of(paste)

    xvfb = Xvfb()
    xclip = None
    samples = []
    error = None
    try:
        env = driver_env({"DISPLAY": xvfb.display, "PATH": bindir})
        xclip, problem = serve_clipboard(env, paste_path, len(paste))
        if xclip is None:
            return {"error": problem}
        argv = [args.python, os.path.join(DRIVERS, editor.driver), empty_path]
        for _ in range(args.paste_runs):
            s = PtySession(argv, env)
            try:
                ms, first = wait_first_draw(args, s)
                if ms is None:
                    error = describe_failure("paste first draw", first, s)
                    break
                s.capture = bytearray()
                t0 = s.send(CTRL_V)
                t = s.wait_for(needles, t0 + int(args.key_deadline * 1e9))
                if t is None:
                    error = f"no label with {words} words within {args.key_deadline:g} s"
                    break
                samples.append((t - t0) / 1e6)
            finally:
                s.close()
    finally:
        if xclip is not None:
            stop_process(xclip)
        xvfb.stop()
    out = {"samples_ms": samples, **summarize(samples), "bytes": len(paste), "words": words}
    if error:
        out["error"] = error
    return out


# --- 1 MB terminal paste ----------------------------------------------------

PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"


def write_from_thread(fd, data):
    """Writes data to the pty while the caller reads the editor's output (an
    editor that draws during the paste must not block the writer)."""
    def run():
        view = memoryview(data)
        try:
            while view:
                view = view[os.write(fd, view[:1 << 16]):]
        except OSError:  # the editor is gone
            pass
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def feed_while_reading(s, data, deadline):
    """Writes data to the editor, reading what it draws meanwhile; false when
    the editor had not taken it all by the deadline."""
    writer = write_from_thread(s.master, data)
    while writer.is_alive() and now_ns() < deadline and not s.exited:
        s._read_once(0.01)
    return not writer.is_alive()


def run_terminal_paste(args, editor, workdir):
    """1 MB between the bracketed paste markers: from the first byte's write
    to the last byte of the redraw that shows it (the output quiet, the
    process idle). Ours must show the collapsed label."""
    paste = make_text(PASTE_BYTES, seed=3)
    data = PASTE_START + paste.encode() + PASTE_END
    words, label = label_of(paste)
    argv = [args.python, os.path.join(DRIVERS, editor.driver), empty_text(workdir)]
    samples = []
    error = None
    for _ in range(args.paste_runs):
        s = PtySession(argv, driver_env())
        try:
            ms, first = wait_first_draw(args, s)
            if ms is None:
                error = describe_failure("terminal paste first draw", first, s)
                break
            s.capture = bytearray()
            t0 = now_ns()
            deadline = t0 + int(args.terminal_paste_deadline * 1e9)
            if not feed_while_reading(s, data, deadline):
                error = f"the editor did not take the paste within {args.terminal_paste_deadline:g} s"
                break
            # the redraw may have come while the writer was finishing
            st = s.settle(now_ns(), args.settle_ms, deadline)
            end = st.last_ns if st.last_ns is not None else (s.last_byte_ns if s.capture else None)
            if end is None or st.timed_out or st.exited:
                error = describe_failure("terminal paste", st, s)
                break
            if editor.key == "ours" and not all(n in s.capture for n in label):
                error = f"no label with {words} words after the paste"
                break
            samples.append((end - t0) / 1e6)
        finally:
            s.close()
    out = {"samples_ms": samples, **summarize(samples), "bytes": len(paste)}
    if error:
        out["error"] = error
    return out


# --- bursts of typed text ---------------------------------------------------

# Typed text that arrives all at once without paste markers (tmux
# paste-buffer without -p, xdotool type, a terminal without bracketed paste,
# fast type-ahead): one line, or lines of 79 columns each ended by Enter
# (multiline_edit's Enter inserts a new line).
BURSTS = [("20 KB", 20 << 10), ("1 MB", 1 << 20)]
BURST_SHAPES = [("one line", False), ("80-column lines", True)]
FRAME_END = re.compile(rb"\x1b\[\d+G")  # every frame ends by placing the cursor in its column


def burst_bytes(size, lines, seed=4):
    rng = random.Random(seed)
    out = bytearray()
    column = 0
    while len(out) < size:
        if lines and column == 79:
            out += b"\r"
            column = 0
            continue
        out += rng.choice(b"abcdefghijklmnopqrstuvwxyz    ").to_bytes(1, "big")
        column += 1
    out = out[:size]
    return bytes(out[:-1] + b"x") if out[-1:] in (b"\r", b" ") else bytes(out)


def run_burst(args, editor, workdir, size, lines):
    """A burst of typed bytes: from the first byte's write to the last byte of
    the frame that shows the text's end, with the write calls and frames."""
    data = burst_bytes(size, lines)
    # the end of the last screen row: what the final frame must show
    last_line = (b"> " if b"\r" not in data else b"") + data.rsplit(b"\r", 1)[-1]
    last_row = last_line[len(last_line) // 80 * 80:] or last_line[-80:]
    tail = last_row[-10:]
    argv = [args.python, os.path.join(DRIVERS, editor.driver), empty_text(workdir)]
    samples, writes, frames = [], [], []
    error = None
    for _ in range(args.paste_runs):
        s = PtySession(argv, driver_env())
        try:
            # On a loaded machine the start may look quiet before it draws:
            # the prompt is what counts.
            s.capture = bytearray()
            if s.wait_for([b"> "], now_ns() + int(args.first_draw_deadline * 1e9)) is None:
                error = describe_failure("burst first draw", s.settle(now_ns(), 0, now_ns()), s)
                break
            s.settle(now_ns(), args.settle_ms, now_ns() + int(args.first_draw_deadline * 1e9))
            s.capture = bytearray()
            w0 = s.syscw()
            t0 = now_ns()
            deadline = t0 + int(args.terminal_paste_deadline * 1e9)
            if not feed_while_reading(s, data, deadline):
                error = f"the editor did not take the burst within {args.terminal_paste_deadline:g} s"
                break
            # the frame that shows the text's end, then the rest of its bytes
            shown = s.last_byte_ns if tail in s.capture else s.wait_for([tail], deadline)
            if shown is None:
                error = "no frame showed the end of the text"
                break
            st = s.settle(shown, args.settle_ms, deadline)
            end = st.last_ns if st.last_ns is not None else shown
            if st.timed_out or st.exited:
                error = describe_failure("burst", st, s)
                break
            samples.append((end - t0) / 1e6)
            w1 = s.syscw()
            if w0 is not None and w1 is not None:
                writes.append(w1 - w0)
            frames.append(len(FRAME_END.findall(s.capture)))
        finally:
            s.close()
    out = {"samples_ms": samples, **summarize(samples), "bytes": len(data),
           "writes": statistics.median(writes) if writes else None,
           "frames": statistics.median(frames) if frames else None}
    if error:
        out["error"] = error
    return out


# --- machine ---------------------------------------------------------------


def machine(python):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = None
    try:
        with open("/proc/meminfo") as f:
            mem = int(f.readline().split()[1]) // 1024
    except (OSError, ValueError, IndexError):
        pass
    probe = subprocess.run(
        [python, "-c", "import sys, readline\n"
         "try:\n import prompt_toolkit; ptk = prompt_toolkit.__version__\n"
         "except ImportError: ptk = None\n"
         "print(sys.version.split()[0]); print(readline._READLINE_LIBRARY_VERSION); print(ptk)"],
        capture_output=True, text=True)
    versions = probe.stdout.split("\n") + ["", "", ""]
    return {
        "cpu": cpu, "cores": os.cpu_count(), "memory_mb": mem,
        "kernel": f"{platform.system()} {platform.release()} {platform.machine()}",
        "python": versions[0], "readline": versions[1], "prompt_toolkit": versions[2],
        "load_average_at_start": os.getloadavg()[0],
    }


def available(python, editor):
    p = subprocess.run([python, "-c", f"import {editor.module}"], capture_output=True, text=True)
    return p.returncode == 0


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="fewer keys and sizes, to check the harness")
    ap.add_argument("--editors", default=",".join(EDITORS),
                    help="comma-separated, from: " + ", ".join(EDITORS))
    ap.add_argument("--sizes", help="comma-separated, from: " + ", ".join(n for n, _ in SIZES))
    ap.add_argument("--keys", type=int, help="keys of each kind per buffer (default 30, quick 8)")
    ap.add_argument("--settle-ms", type=float, default=30, help="quiet time that ends a redraw")
    ap.add_argument("--key-deadline", type=float, help="longest wait for one key's redraw, s")
    ap.add_argument("--kind-budget", type=float, help="time for one kind of key per buffer, s")
    ap.add_argument("--first-draw-deadline", type=float, default=60)
    ap.add_argument("--first-draw-runs", type=int, help="starts timed to the first draw (default 5, quick 1)")
    ap.add_argument("--paste-runs", type=int, help="1 MB pastes (default 5, quick 2)")
    ap.add_argument("--import-runs", type=int, help="import timings per editor (default 9, quick 3)")
    ap.add_argument("--no-paste", action="store_true")
    ap.add_argument("--terminal-paste-deadline", type=float, default=60,
                    help="longest wait for one 1 MB terminal paste, s")
    ap.add_argument("--python", default=sys.executable, help="interpreter that runs the drivers")
    ap.add_argument("--out", default=os.path.join(HERE, "results"))
    ap.add_argument("--from-json", metavar="PATH",
                    help="measure nothing: write the table and chart again from a saved keystrokes.json")
    args = ap.parse_args(argv)
    q = args.quick
    args.keys = args.keys or (8 if q else 30)
    args.key_deadline = args.key_deadline or (5 if q else 10)
    args.kind_budget = args.kind_budget or (5 if q else 20)
    args.paste_runs = args.paste_runs or (2 if q else 5)
    args.import_runs = args.import_runs or (3 if q else 9)
    args.first_draw_runs = args.first_draw_runs or (1 if q else 5)
    names = args.sizes.split(",") if args.sizes else (QUICK_SIZES if q else [n for n, _ in SIZES])
    known = dict(SIZES)
    for n in names:
        if n not in known:
            ap.error(f"unknown size {n!r}")
    args.size_list = [(n, known[n]) for n in names]
    for e in args.editors.split(","):
        if e not in EDITORS:
            ap.error(f"unknown editor {e!r}")
    args.editor_list = [EDITORS[e] for e in args.editors.split(",")]
    return args


def main(argv=None):
    args = parse_args(argv)
    if args.from_json:
        import json
        with open(args.from_json) as f:
            data = json.load(f)
        data["targets"] = report.check_targets(data)
        print(report.write_all(data, args.out))
        return 0
    editors = []
    for e in args.editor_list:
        if available(args.python, e):
            editors.append(e)
        else:
            print(f"bench: skipping {e.label}: `import {e.module}` fails with {args.python}", file=sys.stderr)
    if not editors:
        print("bench: no editor to run", file=sys.stderr)
        return 1
    started = time.monotonic()
    data = {"machine": machine(args.python), "quick": args.quick,
            "config": {"keys": args.keys, "settle_ms": args.settle_ms, "key_deadline_s": args.key_deadline,
                       "kind_budget_s": args.kind_budget, "terminal": "80x24"},
            "editors": {e.key: e.label for e in editors}, "runs": [], "imports": {}, "paste": {},
            "terminal_paste": {}, "bursts": []}
    data["python_startup_ms"] = python_startup_ms(args.python, args.import_runs)
    with tempfile.TemporaryDirectory(prefix="kova-bench-") as workdir:
        for size_name, size in args.size_list:
            for e in editors:
                if size_name in OURS_ONLY and e.key != "ours":
                    continue
                if e.key == "echo" and size_name not in FLOOR_SIZES:
                    continue
                t = time.monotonic()
                run = run_keys(args, e, size_name, size, workdir)
                summarize_run(run)
                data["runs"].append(run)
                note = run["error"] or run["truncated"] or ""
                print(f"bench: {e.key:15} {size_name:7} {time.monotonic() - t:6.1f} s {note}", file=sys.stderr)
        for e in editors:
            data["imports"][e.key] = import_ms(args.python, e.module, args.import_runs)
            if e.has_paste and not args.no_paste:
                try:
                    data["paste"][e.key] = run_paste(args, e, workdir)
                except (OSError, RuntimeError) as err:
                    data["paste"][e.key] = {"error": str(err)}
            if e.has_terminal_paste and not args.no_paste:
                t = time.monotonic()
                data["terminal_paste"][e.key] = run_terminal_paste(args, e, workdir)
                print(f"bench: {e.key:15} terminal paste {time.monotonic() - t:6.1f} s", file=sys.stderr)
            if e.key == "ours" and not args.no_paste:
                for size_name, size in BURSTS:
                    for shape, lines in BURST_SHAPES:
                        t = time.monotonic()
                        result = run_burst(args, e, workdir, size, lines)
                        data["bursts"].append({"editor": e.key, "size_name": size_name, "shape": shape, **result})
                        print(f"bench: {e.key:15} burst {size_name} {shape} {time.monotonic() - t:6.1f} s",
                              file=sys.stderr)
    data["elapsed_s"] = time.monotonic() - started
    data["targets"] = report.check_targets(data)
    print(report.write_all(data, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())

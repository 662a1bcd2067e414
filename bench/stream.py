"""Streaming benchmark: a 2,000-token reply printed above the prompt while the
user types, ours (print_above) beside prompt_toolkit's patch_stdout, each as
its own program in an 80x24 pty.

Each driver (bench/drivers/*_stream_driver.py) runs its prompt and a thread
that, once told, prints 2,000 tokens ("t0000 ", a line break every 100) as
fast as it can call, or at 100 calls per second, noting the time of each
call. The harness timestamps every chunk of output as it arrives, and finds
when each token first reached the terminal: its latency from the call. A run
without typing gives the bytes, the write calls (/proc/PID/io syscw: every
write system call of the process, the terminal's and those that wake a
drawing thread) and the CPU time per call; a run with typing sends a key
every 40 ms meanwhile and finds, by replaying the output through a terminal
emulator, when each key showed on the screen. For reference, the same
typing with no stream: ours, ours while a thread calls set_status 100 times
a second (a live status line), and the raw echo (the floor).

    .venv/bin/python bench/stream.py [--quick] [--out DIR]
"""

import argparse
import bisect
import json
import os
import re
import statistics
import sys
import tempfile
import threading
import time
from collections import Counter

import pyte

from keystrokes import driver_env, machine, summarize, wait_first_draw
from ptysession import PtySession, now_ns
import report

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVERS = os.path.join(HERE, "drivers")
TOKENS = 2000
TOKEN = re.compile(rb"t(\d{4})[ \r\n]")

EDITORS = {
    "ours": ("ours (print_above)", "kova_stream_driver.py", "_kova_prompt"),
    "prompt_toolkit": ("prompt_toolkit (patch_stdout)", "ptk_stream_driver.py", "prompt_toolkit"),
}
RATES = [("fastest", 0), ("100/s", 100)]
KEY_INTERVAL_S = 0.040  # 25 keys a second: a fast typist
SEGMENT = 50  # letters before a Ctrl+U
CTRL_U = b"\x15"
# every letter but t: the reply is t, digits and spaces, so the letters on
# the screen are the typed ones
LETTERS = "abcdefghijklmnopqrsuvwxyz"
# runs of each row at each rate: a fast reply lasts a few frames, so its keys
# are few per run; one reply at 100 calls per second takes 20 s
RUNS = {"fastest": (5, 20), "100/s": (1, 1)}  # alone, typing


class Recorder:
    """Reads a session's output, noting when each chunk arrived."""

    def __init__(self, session):
        self.s = session
        # what was drawn before: the terminal emulator starts from it
        self.before = bytes(session.capture or b"")
        self.s.capture = bytearray()
        self.ends = []
        self.times = []

    def read(self, timeout_s):
        if self.s._read_once(timeout_s):
            self.ends.append(len(self.s.capture))
            self.times.append(self.s.last_byte_ns)
            return True
        return False

    def time_at(self, offset):
        """When the byte at offset arrived."""
        return self.times[bisect.bisect_right(self.ends, offset)]

    def chunks(self):
        start = 0
        for end, t in zip(self.ends, self.times):
            yield bytes(self.s.capture[start:end]), t
            start = end


class Typist:
    """Types a letter every KEY_INTERVAL_S from a thread until stopped: runs
    of SEGMENT letters, each run cleared by Ctrl+U (which is not timed) and
    the next begun one letter further on, so that no earlier row looks like
    the next one's."""

    def __init__(self, session, limit=None, clear=True):
        self.s = session
        self.sent = []  # (time, letter, its run's text so far)
        self.limit = limit
        self.clear = clear
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        segment, text = 0, ""
        while not self.stop.is_set() and (self.limit is None or len(self.sent) < self.limit):
            if len(text) == SEGMENT and self.clear:
                self.s.send(CTRL_U)
                segment, text = segment + 1, ""
                self.stop.wait(KEY_INTERVAL_S)
                continue
            key = LETTERS[(segment + len(text)) % len(LETTERS)]
            text += key
            self.sent.append((self.s.send(key.encode()), key, text))
            self.stop.wait(KEY_INTERVAL_S)

    def finish(self):
        self.stop.set()
        self.thread.join()


def typed_on_screen(screen):
    """How many of each typed letter the screen shows, wherever they are
    drawn: in the prompt's row, after a printed line the program left
    unfinished, wrapped over rows, or where the program put its echo."""
    return Counter(ch for row in screen.display for ch in row if ch in LETTERS)


def key_latencies(recorder, sent):
    """Per letter: from its write to the chunk after which the screen shows
    that letter as many times as its run has typed it, found by replaying
    the output through a terminal emulator; None when its run was cleared
    before it showed. Every program is measured so."""
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    stream.feed(recorder.before)
    shown, times = [], []
    for chunk, t in recorder.chunks():
        stream.feed(chunk)
        shown.append(typed_on_screen(screen))
        times.append(t)
    sent_times = [s[0] for s in sent]
    # each run's first letter, and the end of the list
    runs = [k for k, s in enumerate(sent) if len(s[2]) == 1] + [len(sent)]

    def typed_by(t, run):
        """How many letters a run had typed by time t."""
        return max(0, bisect.bisect_right(sent_times, t, runs[run], runs[run + 1]) - runs[run])

    out = []
    run = 0
    for k, (sent_at, key, text) in enumerate(sent):
        while runs[run + 1] <= k:
            run += 1
        latency = None
        for i in range(bisect.bisect_left(times, sent_at), len(shown)):
            on = shown[i]
            if on[key] >= text.count(key):
                latency = (times[i] - sent_at) / 1e6
                break
            # the next run on the screen, no more of it than it has typed:
            # this one was cleared before the letter showed
            if run + 2 < len(runs) and 0 < on.total() <= typed_by(times[i], run + 1):
                break
        out.append(latency)
    return out


def start_session(args, argv):
    s = PtySession(argv, driver_env())
    s.capture = bytearray()
    ms, st = wait_first_draw(args, s)
    if ms is None:
        s.close()
        raise RuntimeError(f"{os.path.basename(argv[1])}: no first draw ({s.last_words()})")
    return s


def run_stream(args, editor, rate, typing, workdir):
    """One reply streamed; the figures of one run."""
    label, driver, _ = EDITORS[editor]
    control = os.path.join(workdir, f"control-{editor}")
    record = os.path.join(workdir, f"record-{editor}.json")
    for path in (control, record):
        if os.path.exists(path):
            os.remove(path)
    os.mkfifo(control)
    s = start_session(args, [args.python, os.path.join(DRIVERS, driver), control, record])
    try:
        recorder = Recorder(s)
        fd = os.open(control, os.O_WRONLY)  # the driver's thread has it open for reading
        w0, c0 = s.syscw(), s.cpu_ns()
        # the first key goes with the start of the reply
        typist = Typist(s) if typing else None
        os.write(fd, f"{rate}\n".encode())
        os.close(fd)
        deadline = now_ns() + int(args.stream_deadline * 1e9)
        while not os.path.exists(record) and now_ns() < deadline and not s.exited:
            recorder.read(0.005)
        if not os.path.exists(record):
            return {"error": f"the stream did not end within {args.stream_deadline:g} s ({s.last_words()})"}
        # the reply's last token on the screen (a peer may hold text back), then quiet
        last = f"t{TOKENS - 1:04d}".encode()
        late = now_ns() + int(args.late_s * 1e9)
        while last not in recorder.s.capture and now_ns() < late:
            recorder.read(0.005)
        if typist:
            typist.finish()
        quiet_from = now_ns()
        while now_ns() - quiet_from < args.settle_ms * 1e6 and now_ns() < late:
            if recorder.read(0.005):
                quiet_from = now_ns()
        w1, c1 = s.syscw(), s.cpu_ns()
        with open(record) as f:
            calls = json.load(f)
    finally:
        s.close()

    arrived = {}
    for m in TOKEN.finditer(recorder.s.capture):
        i = int(m.group(1))
        if i not in arrived:
            arrived[i] = recorder.time_at(m.end() - 1)
    missing = [i for i in range(TOKENS) if i not in arrived]
    latencies = [(arrived[i] - calls[i]) / 1e6 for i in range(TOKENS) if i in arrived]
    out = {
        "editor": editor, "label": label, "rate": rate, "typing": typing,
        "call_samples_ms": latencies,
        "stream_ms": (max(arrived.values()) - calls[0]) / 1e6 if arrived else None,
        "bytes_per_call": len(recorder.s.capture) / TOKENS,
        "writes_per_call": None if w0 is None or w1 is None else (w1 - w0) / TOKENS,
        "cpu_ms_per_call": (c1 - c0) / 1e6 / TOKENS,
    }
    if missing:
        out["error"] = f"{len(missing)} tokens never reached the terminal (first: t{missing[0]:04d})"
    if typist:
        # only the keys typed while the reply was on its way
        end = max(arrived.values()) if arrived else 0
        during = [k for k in typist.sent if k[0] <= end]
        keys = key_latencies(recorder, typist.sent)[:len(during)]
        out["keys_typed"] = len(during)
        out["key_samples_ms"] = [k for k in keys if k is not None]
        out["keys_not_shown"] = sum(1 for k in keys if k is None)
    return out


def run_idle_typing(args, argv, lead_s=0.0):
    """Keys typed with no stream: the latency typing has by itself; lead_s
    of output read first (a driver that starts drawing of its own after its
    first frame)."""
    s = start_session(args, argv)
    try:
        lead_end = now_ns() + int(lead_s * 1e9)
        while now_ns() < lead_end:
            s._read_once(0.01)
        recorder = Recorder(s)
        # the floor has no Ctrl+U: one run of letters
        typist = Typist(s, limit=SEGMENT, clear=False)
        while typist.thread.is_alive():
            recorder.read(0.005)
        end = now_ns() + int(1e9)
        while now_ns() < end and recorder.read(0.05):
            pass
    finally:
        s.close()
    keys = key_latencies(recorder, typist.sent)
    return {"key_latency_ms": summarize([k for k in keys if k is not None]), "keys_typed": len(typist.sent),
            "keys_not_shown": sum(1 for k in keys if k is None)}


def merged(runs):
    """The runs of one row as one: latencies over every sample, bytes, writes
    and CPU averaged."""
    ok = [r for r in runs if not r.get("error")] or runs[-1:]
    out = {k: v for k, v in ok[0].items() if not k.endswith("_samples_ms")}
    out["call_latency_ms"] = summarize([x for r in ok for x in r.get("call_samples_ms", [])])
    if "key_samples_ms" in ok[0]:
        out["key_latency_ms"] = summarize([x for r in ok for x in r["key_samples_ms"]])
        out["keys_typed"] = sum(r["keys_typed"] for r in ok)
        out["keys_not_shown"] = sum(r["keys_not_shown"] for r in ok)
    for key in ("stream_ms", "bytes_per_call", "writes_per_call", "cpu_ms_per_call"):
        values = [r[key] for r in ok if r.get(key) is not None]
        out[key] = statistics.mean(values) if values else None
    out["runs"] = len([r for r in runs if not r.get("error")])
    bad = [r["error"] for r in runs if r.get("error")]
    if bad:
        out["error"] = "; ".join(bad)
    return out


def fmt(v, digits=2):
    if v is None:
        return "–"
    if v >= 100:
        return f"{v:.0f}"
    return f"{v:.{digits}f}" if v < 10 else f"{v:.1f}"


def pair(summary):
    if not summary or summary.get("median") is None:
        return "–"
    return f"{fmt(summary['median'])} / {fmt(summary['p95'])}"


def markdown(data):
    m = data["machine"]
    lines = [
        f"Machine: {m['cpu']}, {m['cores']} cores; {m['kernel']}; Python {m['python']}, "
        f"prompt_toolkit {m['prompt_toolkit']} (load average {m['load_average_at_start']:.1f} at the start). "
        f"Terminal 80x24; {TOKENS} tokens per reply; a key every {KEY_INTERVAL_S * 1000:g} ms while typing; "
        + ("one run of each row (--quick)." if data["quick"] else
           "; ".join(f"{rate}: {alone} run(s) alone, {typed} typing" for rate, (alone, typed) in RUNS.items())
           + "."),
        "",
        "| editor | rate | call → screen ms (median / p95) | bytes / call | write calls / call | CPU ms / call "
        "| reply ms | call → screen ms, typing | key → screen ms, typing | keys typed during the reply |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    notes = []
    for row in data["rows"]:
        alone, typed = row["alone"], row["typing"]
        for r in (alone, typed):
            if r.get("error"):
                notes.append(f"{r['label']}, {row['rate_name']}: {r['error']}")
        lines.append(
            f"| {alone['label']} | {row['rate_name']} | {pair(alone.get('call_latency_ms'))} "
            f"| {fmt(alone.get('bytes_per_call'), 1)} | {fmt(alone.get('writes_per_call'), 3)} "
            f"| {fmt(alone.get('cpu_ms_per_call'), 3)} | {fmt(alone.get('stream_ms'))} "
            f"| {pair(typed.get('call_latency_ms'))} | {pair(typed.get('key_latency_ms'))} "
            f"| {typed.get('keys_typed', '–')} |")
    lines += ["", "Typing with no stream, for reference (key → screen ms, median / p95):", "",
              "| program | key → screen ms | keys |", "|---|---:|---:|"]
    for name, r in data["idle"].items():
        lines.append(f"| {name} | {pair(r.get('key_latency_ms'))} | {r.get('keys_typed', '–')} |")
    if notes:
        lines += [""] + [f"- {n}" for n in notes]
    return "\n".join(lines) + "\n"


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="one run of each row, to check the harness")
    ap.add_argument("--settle-ms", type=float, default=50, help="quiet time that ends a stream's output")
    ap.add_argument("--stream-deadline", type=float, default=120, help="longest wait for one reply, s")
    ap.add_argument("--late-s", type=float, default=10,
                    help="longest wait for the last token on the screen once the calls are done, s")
    ap.add_argument("--first-draw-deadline", type=float, default=60)
    ap.add_argument("--python", default=sys.executable, help="interpreter that runs the drivers")
    ap.add_argument("--out", default=os.path.join(HERE, "results"))
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    data = {"machine": machine(args.python), "quick": args.quick, "rows": [], "idle": {}}
    with tempfile.TemporaryDirectory(prefix="kova-stream-") as workdir:
        for editor, (label, _, module) in EDITORS.items():
            for rate_name, rate in RATES:
                row = {"editor": editor, "rate_name": rate_name}
                for typing in (False, True):
                    t = time.monotonic()
                    runs = [run_stream(args, editor, rate, typing, workdir)
                            for _ in range(1 if args.quick else RUNS[rate_name][typing])]
                    row["typing" if typing else "alone"] = merged(runs)
                    print(f"bench: {editor:15} {rate_name:8} {'typing' if typing else 'alone':7}"
                          f" {time.monotonic() - t:6.1f} s", file=sys.stderr)
                data["rows"].append(row)
        # ours with a stream that is never told to start
        never = os.path.join(workdir, "never")
        os.mkfifo(never)
        for name, argv, lead_s in [
                ("ours (multiline_input)",
                 [args.python, os.path.join(DRIVERS, "kova_stream_driver.py"), never, os.path.join(workdir, "unused")],
                 0.0),
                # its status starts changing half a second after its first frame
                ("ours, set_status 100 times a second", [args.python, os.path.join(DRIVERS, "kova_status_driver.py")],
                 1.0),
                ("raw echo (the floor)", [args.python, os.path.join(DRIVERS, "echo_driver.py")], 0.0)]:
            data["idle"][name] = run_idle_typing(args, argv, lead_s)
    text = markdown(data)
    report.write_results(args.out, "stream", data, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

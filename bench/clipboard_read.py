"""Clipboard read benchmark: Ctrl+V to the pasted text on screen, against the
clipboard tool's own run time.

Our editor runs in an 80x24 pty (bench/drivers/kova_driver.py, an empty
text) with a stand-in for xclip alone on PATH (bench/fake_xclip.c,
compiled here): it writes a fixed text, 10 B or 1 MB, and logs its own start
and end on CLOCK_MONOTONIC, the clock the harness reads. Each repetition is a
fresh run: after its first draw the harness writes Ctrl+V and reads until the
frame that shows the text has arrived (10 B: the text itself; 1 MB: its
collapsed label). Per paste: the total (Ctrl+V written to that frame read
back), the tool's own run time (its start to its last byte written, which
for 1 MB includes waiting for the editor to drain the pipe), and the
overhead, total minus tool time, split into Ctrl+V to the tool's start and
the tool's end to the frame. For reference, the tool's own run time with
`cat` draining its output. Results: a table on stdout, and JSON and markdown
in the output directory.

    .venv/bin/python bench/clipboard_read.py [--quick] [--runs N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from keystrokes import (CTRL_V, DRIVERS, HERE, describe_failure, driver_env, empty_text, label_of, machine,
                        make_text, summarize, wait_first_draw)
from ptysession import PtySession
import report

TOOL_SOURCE = os.path.join(HERE, "fake_xclip.c")
# Every cell differs from the loading label's ("[loading c") at the same
# column, so the redraw writes the text in one piece.
SHORT_TEXT = "pasted 10B"
SIZES = [("10 B", "short"), ("1 MB", "long")]
# the overhead the editor may add to the tool's own run time, median
TARGET_MS = 2.0


def build_tool(bindir):
    """Compiles the stand-in as bindir/xclip: the path, and how it was linked."""
    cc = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        raise RuntimeError("no C compiler (cc) to build the stand-in clipboard tool")
    path = os.path.join(bindir, "xclip")
    # Static where the C library allows it: no dynamic loader in the start-up.
    for linking in (["-static"], []):
        p = subprocess.run([cc, "-O2", "-Wall", "-Wextra", *linking, "-o", path, TOOL_SOURCE],
                           capture_output=True, text=True)
        if p.returncode == 0:
            return path, "static" if linking else "dynamic"
    raise RuntimeError(f"building {TOOL_SOURCE} failed: {p.stderr.strip()}")


def read_log(path):
    """The (start, end) pairs the tool logged, in ns."""
    try:
        with open(path) as f:
            return [tuple(int(x) for x in line.split()) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def tool_alone(tool, env, runs):
    """The tool's own run time with `cat` draining its output pipe: ms per run."""
    samples = []
    for _ in range(runs):
        before = len(read_log(env["KOVA_FAKE_CLIP_LOG"]))
        cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        try:
            subprocess.run([tool, "-selection", "clipboard", "-o"], env=env, stdout=cat.stdin, check=True)
        finally:
            cat.stdin.close()
            cat.wait()
        logged = read_log(env["KOVA_FAKE_CLIP_LOG"])
        if len(logged) == before + 1:
            start, end = logged[-1]
            samples.append((end - start) / 1e6)
    return samples


def paste_once(args, argv, env, needles):
    """One fresh run, one Ctrl+V: a sample dict, or an error string."""
    log = env["KOVA_FAKE_CLIP_LOG"]
    s = PtySession(argv, env)
    try:
        ms, first = wait_first_draw(args, s)
        if ms is None:
            return describe_failure("first draw", first, s)
        before = len(read_log(log))
        s.capture = bytearray()
        t0 = s.send(CTRL_V)
        shown = s.wait_for(needles, t0 + int(args.deadline * 1e9))
        if shown is None:
            return f"the pasted text was not drawn within {args.deadline:g} s"
    finally:
        s.close()
    logged = read_log(log)
    if len(logged) != before + 1:
        return f"the tool ran {len(logged) - before} times for one Ctrl+V"
    start, end = logged[-1]
    if not t0 <= start <= end <= shown:
        return "the tool's times fall outside Ctrl+V and the frame (another clock?)"
    total = (shown - t0) / 1e6
    tool = (end - start) / 1e6
    return {"total_ms": total, "tool_ms": tool, "overhead_ms": total - tool,
            "to_start_ms": (start - t0) / 1e6, "after_end_ms": (shown - end) / 1e6}


FIGURES = ["total_ms", "tool_ms", "overhead_ms", "to_start_ms", "after_end_ms"]


def run_size(args, tool, workdir, size_name, kind):
    text = SHORT_TEXT if kind == "short" else make_text(1 << 20, seed=2)
    text_path = os.path.join(workdir, f"clip-{kind}.txt")
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(text)
    log = os.path.join(workdir, f"clip-{kind}.log")
    env = driver_env({"PATH": os.path.dirname(tool), "DISPLAY": ":0", "KOVA_FAKE_CLIP_TEXT": text_path,
                      "KOVA_FAKE_CLIP_LOG": log})
    if kind == "short":
        needles = [text.encode()]
    else:
        _, needles = label_of(text)
    argv = [args.python, os.path.join(DRIVERS, "kova_driver.py"), empty_text(workdir)]
    samples = []
    error = None
    # one paste first, not counted: the first run after a build pays for cold caches
    for i in range(args.runs + 1):
        got = paste_once(args, argv, env, needles)
        if isinstance(got, str):
            error = f"paste {i + 1}: {got}"
            break
        if i > 0:
            samples.append(got)
    out = {"size_name": size_name, "bytes": len(text.encode()), "samples": samples,
           "tool_alone_ms": summarize(tool_alone(tool, env, args.runs))}
    for figure in FIGURES:
        out[figure] = summarize([x[figure] for x in samples])
    if error:
        out["error"] = error
    return out


def fmt(v):
    if v is None:
        return "–"
    return f"{v:.2f}" if v < 10 else f"{v:.1f}"


def pair(summary):
    return f"{fmt(summary['median'])} / {fmt(summary['p95'])}" if summary.get("median") is not None else "–"


def markdown(data):
    lines = [f"Machine: {report.machine_line(data['machine'])}.", "",
             f"Clipboard read, Ctrl+V to the pasted text drawn (80x24 pty, fake xclip, {data['linking']}ally "
             f"linked; {data['runs']} fresh runs per size; {data['scheduling']} scheduling; load average "
             f"{data['load_average_at_start']:.1f} at the start). Median / p95 in ms.", ""]
    lines.append("| paste | total | tool's own run | overhead (total − tool) | Ctrl+V → tool start "
                 "| tool end → frame | tool alone, piped to cat |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|")
    notes = []
    for r in data["results"]:
        cells = [r["size_name"]] + [pair(r[f]) for f in FIGURES] + [pair(r["tool_alone_ms"])]
        lines.append("| " + " | ".join(cells) + " |")
        if r.get("error"):
            notes.append(f"- {r['size_name']}: {r['error']}")
    lines.append("")
    for r in data["results"]:
        m = r["overhead_ms"]["median"]
        met = "–" if m is None else ("yes" if m <= TARGET_MS else "**no**")
        lines.append(f"- target: {r['size_name']}, overhead within {TARGET_MS:g} ms (median): "
                     f"{fmt(m)} ms, met: {met}")
    lines.extend(notes)
    return "\n".join(lines) + "\n"


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="a few runs, to check the harness")
    ap.add_argument("--runs", type=int, help="pastes per size, each in a fresh run (default 30, quick 5)")
    ap.add_argument("--settle-ms", type=float, default=30, help="quiet time that ends the first draw")
    ap.add_argument("--first-draw-deadline", type=float, default=60)
    ap.add_argument("--deadline", type=float, default=10, help="longest wait for the pasted text, s")
    ap.add_argument("--python", default=sys.executable, help="interpreter that runs the driver")
    ap.add_argument("--out", default=os.path.join(HERE, "results"))
    ap.add_argument("--fifo", action="store_true",
                    help="harness, editor and tool at real-time priority (SCHED_FIFO 1; needs root): "
                         "on a machine others load, the figures of an idle one")
    args = ap.parse_args(argv)
    args.runs = args.runs or (5 if args.quick else 30)
    return args


def main(argv=None):
    args = parse_args(argv)
    started = time.monotonic()
    data = {"machine": machine(args.python), "runs": args.runs, "quick": args.quick, "target_overhead_ms": TARGET_MS,
            "load_average_at_start": os.getloadavg()[0], "results": []}
    with tempfile.TemporaryDirectory(prefix="kova-clip-bench-") as workdir:
        bindir = os.path.join(workdir, "bin")
        os.makedirs(bindir)
        tool, data["linking"] = build_tool(bindir)
        data["scheduling"] = "normal"
        if args.fifo:
            # Inherited by every process started from here on: the editor,
            # the tool it runs, and cat.
            try:
                os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
            except PermissionError:
                print("bench: --fifo needs root (or CAP_SYS_NICE)", file=sys.stderr)
                return 1
            data["scheduling"] = "SCHED_FIFO 1"
        for size_name, kind in SIZES:
            t = time.monotonic()
            data["results"].append(run_size(args, tool, workdir, size_name, kind))
            print(f"bench: clipboard read {size_name:5} {time.monotonic() - t:6.1f} s", file=sys.stderr)
    data["elapsed_s"] = time.monotonic() - started
    md = markdown(data)
    report.write_results(args.out, "clipboard_read", data, md)
    print(md)
    return 0 if all(not r.get("error") for r in data["results"]) else 1


if __name__ == "__main__":
    sys.exit(main())

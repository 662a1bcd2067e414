"""Completion benchmark: the menu while typing over a list of 10,000 words,
ours (complete_while_typing=True) beside prompt_toolkit's
complete_while_typing with a WordCompleter, each as its own program in an
80x24 pty.

Each driver reads the words from a file and opens its prompt. The harness
waits for the first draw, then types words of the list letter by letter
(each key asks the completer about the whole list again, and the menu opens,
narrows or closes), a Backspace after each word and a Ctrl+U to start the
next, one key at a time, and records per key the time from its write to the
last byte of its redraw (the menu drawn), the bytes the terminal received,
the write calls (/proc/PID/io syscw) and the CPU time.

    .venv/bin/python bench/completion.py [--quick] [--out DIR]
"""

import argparse
import os
import random
import sys
import tempfile
import time

from keystrokes import driver_env, machine, summarize, wait_first_draw
from ptysession import PtySession
import report

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVERS = os.path.join(HERE, "drivers")

EDITORS = {
    "ours": ("ours (complete_while_typing)", "kova_complete_driver.py"),
    "prompt_toolkit": ("prompt_toolkit (complete_while_typing)", "ptk_complete_driver.py"),
}
WORD_COUNT = 10_000
LETTERS = "abcdefghijklmnopqrstuvwxyz"
BACKSPACE = b"\x7f"
CTRL_U = b"\x15"


def make_words(count, seed=1):
    """count distinct lowercase words of 3 to 10 letters, in no order."""
    rng = random.Random(seed)
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(LETTERS) for _ in range(rng.randint(3, 10))))
    return sorted(words, key=lambda w: rng.random())


def keys_to_send(words, count, seed=2):
    """(kind, bytes) of count keys: words of the list typed a letter at a time,
    each followed by a Backspace and a Ctrl+U."""
    rng = random.Random(seed)
    keys = []
    while len(keys) < count:
        word = rng.choice(words)
        keys += [("type", c.encode()) for c in word]
        keys += [("backspace", BACKSPACE), ("ctrl+u", CTRL_U)]
    return keys[:count]


def run_editor(args, driver, words_path, keys):
    s = PtySession([args.python, os.path.join(DRIVERS, driver), words_path], driver_env())
    samples = {}
    result = {"first_draw_ms": None, "error": None}
    try:
        ms, st = wait_first_draw(args, s)
        if ms is None:
            result["error"] = "no first draw"
            return result
        result["first_draw_ms"] = ms
        for kind, key in keys:
            w0, c0 = s.syscw(), s.cpu_ns()
            t0 = s.send(key)
            st = s.settle(t0, args.settle_ms, t0 + int(args.key_deadline * 1e9))
            if st.exited or st.timed_out:
                result["error"] = f"{kind}: {'exited' if st.exited else 'still drawing'}"
                break
            w1, c1 = s.syscw(), s.cpu_ns()
            samples.setdefault(kind, []).append({
                "latency_ms": None if st.last_ns is None else (st.last_ns - t0) / 1e6,
                "bytes": st.nbytes,
                "writes": None if w0 is None or w1 is None else w1 - w0,
                "cpu_ms": (c1 - c0) / 1e6,
            })
    finally:
        s.close()
    result["keys"] = samples
    result["summary"] = {
        kind: {name: summarize([x[name] for x in values]) for name in ("latency_ms", "bytes", "writes", "cpu_ms")}
        for kind, values in samples.items()
    }
    return result


fmt = report.fmt_3g


def markdown(data):
    m = data["machine"]
    lines = [f"Machine: {m.get('cpu')}, {m.get('cores')} cores; {m.get('kernel')}; Python {m.get('python')},"
             f" prompt_toolkit {m.get('prompt_toolkit')}. Terminal 80x24; {data['words']} words,"
             f" {data['keys']} keys.", "",
             "Per key, key → screen: median / p95 in ms, from the key's write to the last byte of its redraw"
             " (the menu drawn).", "",
             "| editor | first draw ms | typed letter | Backspace | Ctrl+U | bytes/key | writes/key | CPU ms/key |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, r in data["editors"].items():
        if r.get("error") and not r.get("summary"):
            lines.append(f"| {name} | {r['error']} | | | | | | |")
            continue
        s = r["summary"]

        def pair(kind):
            lat = s.get(kind, {}).get("latency_ms", {})
            return f"{fmt(lat.get('median'))} / {fmt(lat.get('p95'))}"

        typed = s.get("type", {})
        lines.append(f"| {name} | {fmt(r['first_draw_ms'])} | {pair('type')} | {pair('backspace')} | {pair('ctrl+u')}"
                     f" | {fmt(typed.get('bytes', {}).get('median'))} | {fmt(typed.get('writes', {}).get('median'))}"
                     f" | {fmt(typed.get('cpu_ms', {}).get('median'))} |")
        if r.get("error"):
            lines.append(f"| | stopped: {r['error']} | | | | | | |")
    return "\n".join(lines) + "\n"


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="a few keys, to check the harness")
    ap.add_argument("--keys", type=int, default=300, help="keys sent to each editor")
    ap.add_argument("--settle-ms", type=float, default=30, help="quiet time that ends a key's redraw")
    ap.add_argument("--key-deadline", type=float, default=20, help="longest wait for one key's redraw, s")
    ap.add_argument("--first-draw-deadline", type=float, default=60)
    ap.add_argument("--python", default=sys.executable, help="interpreter that runs the drivers")
    ap.add_argument("--out", default=os.path.join(HERE, "results"))
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    count = 30 if args.quick else args.keys
    words = make_words(WORD_COUNT)
    keys = keys_to_send(words, count)
    data = {"machine": machine(args.python), "quick": args.quick, "words": len(words), "keys": count,
            "editors": {}}
    with tempfile.TemporaryDirectory(prefix="kova-complete-") as workdir:
        words_path = os.path.join(workdir, "words.txt")
        with open(words_path, "w") as f:
            f.write("\n".join(words))
        for label, driver in EDITORS.values():
            t = time.monotonic()
            data["editors"][label] = run_editor(args, driver, words_path, keys)
            print(f"bench: {label:40} {time.monotonic() - t:6.1f} s", file=sys.stderr)
    text = markdown(data)
    report.write_results(args.out, "completion", data, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

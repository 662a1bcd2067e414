"""History benchmark: big histories in ours, GNU readline and prompt_toolkit.

Each editor runs bench/drivers/history_driver.py in an 80x24 pty with the
same entries (about 53 bytes each, the oldest alone holding a "z"). Per
round and editor: the editing call with the history passed, from the call
to its first draw; Ctrl+R, then "z" (only the oldest entry matches), then
each further character of "zebra"; Ctrl+G and Ctrl+R again, then each key of
a 20-character query that matches nothing. For ours also: a history_file
of the same entries read by the first call of a process and by the second,
and Tab with 10,000 words, from the key to its menu drawn. Rounds rotate the
editors' order. Results: history.md and history.json in the output
directory.

    .venv/bin/python bench/history.py [--quick] [--sizes 100000,1000000]
"""

import argparse
import os
import random
import statistics
import sys
import tempfile
import time

from ptysession import PtySession, now_ns
from keystrokes import driver_env, machine, percentile
import report

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "drivers", "history_driver.py")
EDITORS = {"ours": "ours (_kova_prompt)", "readline": "GNU readline", "prompt_toolkit": "prompt_toolkit"}
# no "z", "q" or "x" in any word: the probes below match only where they are put
WORDS = ("the brown fish jumps over a slow dog edit line text buffer key terminal cursor word paste "
         "redraw frame row column width screen draw byte git commit push make build test run").split()
CTRL_R, CTRL_G, TAB, ESC = b"\x12", b"\x07", b"\t", b"\x1b"
FURTHER = "ebra"
NOTHING = "qx" * 10


def make_entries(n, seed=3):
    rng = random.Random(seed)
    out = ["look for the zebra here"]
    while len(out) < n:
        line = []
        while sum(len(w) + 1 for w in line) < 53:
            line.append(rng.choice(WORDS))
        out.append(" ".join(line))
    return out


def settle(args, s, t0):
    st = s.settle(t0, args.settle_ms, t0 + int(args.key_deadline * 1e9))
    if st.last_ns is None or st.timed_out or st.exited:
        return None
    return (st.last_ns - t0) / 1e6


def first_draw(args, s, marks, nth=1):
    """ms from the driver's nth mark to the last byte of the draw after it."""
    st = s.settle(s.spawn_ns, args.settle_ms, s.spawn_ns + int(60e9), need_output=True)
    deadline = time.monotonic() + 60
    while True:
        with open(marks) as f:
            lines = f.read().split()
        if len(lines) >= nth or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    if st.last_ns is None or len(lines) < nth:
        return None
    return (st.last_ns - int(lines[nth - 1])) / 1e6


def key(args, s, data):
    return settle(args, s, s.send(data))


def one_round(args, editor, path, workdir, result, tag):
    marks = os.path.join(workdir, f"marks-{tag}")
    open(marks, "w").close()
    s = PtySession([args.python, DRIVER, editor, path, marks], driver_env())
    try:
        result.setdefault("call", []).append(first_draw(args, s, marks))
        key(args, s, CTRL_R)
        result.setdefault("first", []).append(key(args, s, b"z"))
        for c in FURTHER:
            result.setdefault("further", []).append(key(args, s, c.encode()))
        key(args, s, CTRL_G)
        key(args, s, CTRL_R)
        for c in NOTHING[:args.nothing_keys]:
            result.setdefault("nothing", []).append(key(args, s, c.encode()))
    finally:
        s.close()


def file_round(args, path, workdir, result, tag):
    marks = os.path.join(workdir, f"marks-file-{tag}")
    open(marks, "w").close()
    s = PtySession([args.python, DRIVER, "ours", path, marks, "file"], driver_env())
    try:
        result.setdefault("file_first", []).append(first_draw(args, s, marks))
        # an empty submit adds nothing: the file stays as it is for the second call
        s.send(b"\r")
        result.setdefault("file_again", []).append(first_draw(args, s, marks, nth=2))
    finally:
        s.close()


def tab_round(args, path, words_path, workdir, result, tag):
    marks = os.path.join(workdir, f"marks-tab-{tag}")
    open(marks, "w").close()
    s = PtySession([args.python, DRIVER, "ours", path, marks, "words", words_path], driver_env())
    try:
        first_draw(args, s, marks)
        for _ in range(args.tab_keys):
            result.setdefault("tab", []).append(key(args, s, TAB))
            key(args, s, ESC)
    finally:
        s.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


fmt = report.fmt_3g


def table(data):
    rows = ["| entries | editor | the call with the history, to its first draw | Ctrl+R, first character "
            "(only the oldest matches) | each further character | a query that matches nothing, per key |",
            "|---:|---|---:|---:|---:|---:|"]
    for size, per in data["results"].items():
        for editor, r in per.items():
            if editor.startswith("_"):
                continue
            cells = [f"{fmt(median(r.get(k, [])))} / {fmt(percentile([v for v in r.get(k, []) if v is not None], 95))}"
                     if r.get(k) else "–" for k in ("call", "first", "further", "nothing")]
            rows.append(f"| {int(size):,} | {EDITORS[editor]} | " + " | ".join(cells) + " |")
    out = "\n".join(rows) + "\n\nms, median / p95.\n"
    extra = []
    for size, per in data["results"].items():
        o = per.get("_ours_extra", {})
        if o.get("file_first"):
            extra.append(f"| {int(size):,} | history_file, the first call of a process, to its first draw | "
                         f"{fmt(median(o['file_first']))} |")
            extra.append(f"| {int(size):,} | history_file, the second call (nothing else wrote) | "
                         f"{fmt(median(o['file_again']))} |")
        if o.get("tab"):
            extra.append(f"| – | Tab with {data['tab_words']:,} words, key to its menu drawn | {fmt(median(o['tab']))} |")
    if extra:
        out += "\n| entries | ours | ms (median) |\n|---:|---|---:|\n" + "\n".join(extra) + "\n"
    return out


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--sizes", default="100000,1000000")
    ap.add_argument("--editors", default=",".join(EDITORS))
    ap.add_argument("--rounds", type=int)
    ap.add_argument("--settle-ms", type=float, default=30)
    ap.add_argument("--key-deadline", type=float, default=30)
    ap.add_argument("--nothing-keys", type=int, default=len(NOTHING))
    ap.add_argument("--tab-keys", type=int, default=10)
    ap.add_argument("--tab-words", type=int, default=10000)
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--out", default=os.path.join(HERE, "results"))
    args = ap.parse_args(argv)
    if args.quick:
        args.sizes = "100000"
        args.rounds = args.rounds or 1
        args.nothing_keys = min(args.nothing_keys, 4)
        args.tab_keys = 3
    args.rounds = args.rounds or 3
    return args


def main(argv=None):
    args = parse_args(argv)
    editors = args.editors.split(",")
    data = {"machine": machine(args.python), "rounds": args.rounds, "tab_words": args.tab_words, "results": {}}
    with tempfile.TemporaryDirectory(prefix="kova-history-") as workdir:
        words_path = os.path.join(workdir, "words")
        rng = random.Random(5)
        with open(words_path, "w") as f:
            f.write("\n".join(f"{rng.choice(WORDS)}{i}" for i in range(args.tab_words)) + "\n")
        for size in (int(x) for x in args.sizes.split(",")):
            path = os.path.join(workdir, f"entries-{size}")
            with open(path, "w") as f:
                f.write("\n".join(make_entries(size)) + "\n")
            per = data["results"][str(size)] = {e: {} for e in editors}
            per["_ours_extra"] = {}
            for r in range(args.rounds):
                order = editors[r % len(editors):] + editors[:r % len(editors)]
                for e in order:
                    # prompt_toolkit takes seconds a key over a million entries
                    if e == "prompt_toolkit" and size > 100000:
                        continue
                    t = time.monotonic()
                    one_round(args, e, path, workdir, per[e], f"{e}-{size}-{r}")
                    print(f"bench: history {e:15} {size:>8} round {r + 1}: {time.monotonic() - t:5.1f} s",
                          file=sys.stderr)
                if "ours" in editors:
                    file_round(args, path, workdir, per["_ours_extra"], f"{size}-{r}")
                    if size == 100000:
                        tab_round(args, path, words_path, workdir, per["_ours_extra"], f"{size}-{r}")
            for e in list(per):
                if not per[e]:
                    del per[e]
    text = table(data)
    report.write_results(args.out, "history", data, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

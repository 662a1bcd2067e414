"""The keystroke benchmark's outputs: targets, markdown table, JSON and chart."""

import json
import os

KINDS = ["type", "backspace", "left", "right", "up", "down", "home", "end", "ctrl+w"]
KIND_TITLES = {"type": "type at end", "backspace": "Backspace", "left": "Left", "right": "Right",
               "up": "Up", "down": "Down", "home": "Home", "end": "End", "ctrl+w": "Ctrl+W"}

# Our targets, on medians: typing at the end per buffer size, in ms; the other
# editing keys may take twice as long.
TYPE_TARGET_MS = {"empty": 0.3, "100 KB": 1.0, "1 MB": 3.0, "10 MB": 0.4}
# one logical line of 1 MB: every key, median and p95
ONE_LINE_MS = (1.0, 2.0)
OTHER_KEYS_FACTOR = 2
OTHER_KEYS = ["backspace", "left", "up", "down", "ctrl+w"]
FIRST_DRAW_1MB_MS = 100
PEAK_RSS_1MB_MB = 40
IMPORT_MS = 15
PASTE_MS = 300
TERMINAL_PASTE_MS = 200
BURST_MS = {"20 KB": 50, "1 MB": 1000}


def fmt_ms(v):
    if v is None:
        return "–"
    if v < 10:
        return f"{v:.2f}"
    if v < 100:
        return f"{v:.1f}"
    return f"{v:.0f}"


def fmt_3g(v):
    if v is None:
        return "–"
    return f"{v:.3g}" if v < 100 else f"{v:.0f}"


def fmt_num(v):
    if v is None:
        return "–"
    return f"{v:g}" if v < 100 else f"{v:.0f}"


def pair(summary):
    if not summary or summary.get("median") is None:
        return "–"
    return f"{fmt_ms(summary['median'])} / {fmt_ms(summary['p95'])}"


def paste_figure(result, what, notes):
    """The table cell of one paste measurement; its problems go to notes."""
    if result is None:
        return "n/a"
    if result.get("median") is None:
        notes.append(f"{what}: {result.get('error', 'no figure')}")
        return "failed"
    if result.get("error"):
        notes.append(f"{what}: {result['error']}")
    return f"{fmt_ms(result['median'])} / {fmt_ms(result['p95'])}"


def find_run(data, editor, size_name):
    for run in data["runs"]:
        if run["editor"] == editor and run["size_name"] == size_name:
            return run
    return None


def check_targets(data):
    """Our figures against the targets: a list of {what, limit, measured, met}."""
    if "ours" not in data["editors"]:
        return []
    out = []

    def add(what, limit, measured, unit="ms"):
        out.append({"what": what, "limit": limit, "unit": unit, "measured": measured,
                    "met": None if measured is None else measured <= limit})

    for size_name, limit in TYPE_TARGET_MS.items():
        run = find_run(data, "ours", size_name)
        if run is None:
            continue
        s = run.get("summary", {})
        add(f"type at end, {size_name}", limit, s.get("type", {}).get("latency_ms", {}).get("median"))
        for kind in OTHER_KEYS:
            add(f"{KIND_TITLES[kind]}, {size_name}", limit * OTHER_KEYS_FACTOR,
                s.get(kind, {}).get("latency_ms", {}).get("median"))
    run = find_run(data, "ours", "1 MB one line")
    if run is not None:
        s = run.get("summary", {})
        for kind in KINDS:
            lat = s.get(kind, {}).get("latency_ms", {})
            add(f"{KIND_TITLES[kind]}, 1 MB one line (median)", ONE_LINE_MS[0], lat.get("median"))
            add(f"{KIND_TITLES[kind]}, 1 MB one line (p95)", ONE_LINE_MS[1], lat.get("p95"))
    run = find_run(data, "ours", "1 MB")
    if run is not None:
        add("first draw, 1 MB (from spawn)", FIRST_DRAW_1MB_MS, run["first_draw_ms"])
        rss = run["peak_rss_kb"]
        add("peak RSS, 1 MB", PEAK_RSS_1MB_MB, None if rss is None else rss / 1024, "MiB")
    imp = data["imports"].get("ours", {})
    if imp:
        add("import", IMPORT_MS, imp.get("median_ms"))
    paste = data["paste"].get("ours")
    if paste:
        add("1 MB clipboard paste, key to label", PASTE_MS, paste.get("median"))
    terminal = data.get("terminal_paste", {}).get("ours")
    if terminal:
        add("1 MB terminal paste, start to label", TERMINAL_PASTE_MS, terminal.get("median"))
    for burst in data.get("bursts", []):
        if burst["editor"] == "ours" and burst["size_name"] in BURST_MS:
            add(f"{burst['size_name']} burst, {burst['shape']}, first byte to final frame",
                BURST_MS[burst["size_name"]], burst.get("median"))
    return out


def machine_line(m):
    mem = f", {m['memory_mb'] / 1024:.0f} GiB" if m.get("memory_mb") else ""
    return (f"{m['cpu']}, {m['cores']} cores{mem}; {m['kernel']}; Python {m['python']}, "
            f"prompt_toolkit {m['prompt_toolkit']}, GNU readline {m['readline']}")


def markdown(data):
    lines = []
    sizes = []
    for run in data["runs"]:
        if run["size_name"] not in sizes:
            sizes.append(run["size_name"])
    labels = data["editors"]
    load = data["machine"].get("load_average_at_start")
    load_note = "" if load is None else f" (load average {load:.1f} at the start)"
    lines.append(f"Machine: {machine_line(data['machine'])}{load_note}. Terminal 80x24; "
                 f"{data['config']['keys']} keys of each kind per buffer"
                 f"{' (quick run)' if data.get('quick') else ''}.")
    lines.append("")
    lines.append("Per key: median / p95 in ms, from the key's write to the last byte of its redraw.")
    lines.append("")
    head = (["editor", "buffer", "first draw ms"] + [KIND_TITLES[k] for k in KINDS]
            + ["bytes/key", "writes/key", "CPU ms/key", "peak RSS MiB"])
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "|".join(["---"] * 2 + ["---:"] * (len(head) - 2)) + "|")
    notes = []
    for size_name in sizes:
        for key, label in labels.items():
            run = find_run(data, key, size_name)
            if run is None:
                continue
            if run["error"] and not run["keys"]:
                lines.append(f"| {label} | {size_name} | " + " | ".join(["–"] * (len(head) - 2)) + " |")
                notes.append(f"{label}, {size_name}: {run['error']}")
                continue
            s = run.get("summary", {})
            a = run.get("all_keys", {})
            cells = [label, size_name, fmt_ms(run["first_draw_ms"])]
            cells += [pair(s.get(k, {}).get("latency_ms")) for k in KINDS]
            cells += [fmt_num(a.get("bytes", {}).get("median")), fmt_num(a.get("writes", {}).get("median")),
                      fmt_ms(a.get("cpu_ms", {}).get("median")),
                      "–" if run["peak_rss_kb"] is None else f"{run['peak_rss_kb'] / 1024:.1f}"]
            lines.append("| " + " | ".join(cells) + " |")
            for problem in (run["error"], run["truncated"]):
                if problem:
                    notes.append(f"{label}, {size_name}: {problem}")
            silent = {k: v["silent"] for k, v in s.items() if v["silent"]}
            if silent:
                notes.append(f"{label}, {size_name}: keys that wrote nothing (left out of the latency): "
                             + ", ".join(f"{KIND_TITLES[k]} {n}" for k, n in silent.items()))
    lines.append("")
    lines.append("First draw counts from the process's start (interpreter start-up, import, reading the "
                 f"text; bare `python -c pass` takes {fmt_ms(data.get('python_startup_ms'))} ms). "
                 "Bytes, write calls (syscw) and CPU are medians over all keys of the row.")
    lines.append("")
    lines.append("| editor | import ms (median) | 1 MB clipboard paste, key → label ms (median / p95) "
                 "| 1 MB terminal paste, first byte → drawn ms (median / p95) |")
    lines.append("|---|---:|---:|---:|")
    for key, label in labels.items():
        imp = data["imports"].get(key, {})
        imp_cell = fmt_ms(imp.get("median_ms")) if "median_ms" in imp else imp.get("error", "–")
        paste_cell = paste_figure(data["paste"].get(key), f"{label}, paste", notes)
        terminal_cell = paste_figure(data.get("terminal_paste", {}).get(key), f"{label}, terminal paste", notes)
        lines.append(f"| {label} | {imp_cell} | {paste_cell} | {terminal_cell} |")
    bursts = data.get("bursts", [])
    if bursts:
        lines.append("")
        lines.append("Bursts of typed text without paste markers (ours, `multiline_edit`, Enter inserting a new "
                     "line), first byte → final frame:")
        lines.append("")
        lines.append("| burst | shape | ms (median / p95) | write calls | frames |")
        lines.append("|---|---|---:|---:|---:|")
        for b in bursts:
            cell = paste_figure(b, f"burst {b['size_name']} {b['shape']}", notes)
            lines.append(f"| {b['size_name']} | {b['shape']} | {cell} | {fmt_num(b.get('writes'))} "
                         f"| {fmt_num(b.get('frames'))} |")
    if notes:
        lines.append("")
        lines.extend(f"- {n}" for n in notes)
    if data.get("targets"):
        lines.append("")
        lines.append("Our targets (medians):")
        lines.append("")
        lines.append("| target | limit | measured | met |")
        lines.append("|---|---:|---:|---|")
        for t in data["targets"]:
            m = "–" if t["measured"] is None else fmt_ms(t["measured"])
            met = "–" if t["met"] is None else ("yes" if t["met"] else "**no**")
            lines.append(f"| {t['what']} | {fmt_ms(t['limit'])} {t['unit']} | {m} {t['unit']} | {met} |")
    return "\n".join(lines) + "\n"


def chart(data, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib import ticker

    sizes = []
    for run in data["runs"]:
        if run["size_name"] not in sizes:
            sizes.append(run["size_name"])
    panels = ["first draw"] + KINDS
    fig, axes = plt.subplots(2, 5, figsize=(20, 7.5), sharex=True)
    colors = {"ours": "tab:green", "prompt_toolkit": "tab:blue", "readline": "tab:orange"}
    x = list(range(len(sizes)))
    for ax, panel in zip(axes.flat, panels):
        for key, label in data["editors"].items():
            med, p95 = [], []
            for size_name in sizes:
                run = find_run(data, key, size_name)
                if run is None:
                    med.append(None)
                    p95.append(None)
                elif panel == "first draw":
                    med.append(run["first_draw_ms"])
                    p95.append(None)
                else:
                    lat = run.get("summary", {}).get(panel, {}).get("latency_ms", {})
                    med.append(lat.get("median"))
                    p95.append(lat.get("p95"))
            c = colors.get(key)
            pts = [(i, v) for i, v in zip(x, med) if v is not None]
            if pts:
                ax.plot(*zip(*pts), marker="o", color=c, label=f"{label} median")
            pts = [(i, v) for i, v in zip(x, p95) if v is not None]
            if pts:
                ax.plot(*zip(*pts), linestyle=":", color=c, alpha=0.7, label=f"{label} p95")
        if panel == "type":
            tx = [(i, TYPE_TARGET_MS[s]) for i, s in enumerate(sizes) if s in TYPE_TARGET_MS]
            if tx:
                ax.plot(*zip(*tx), linestyle="--", color="gray", label="our target")
        ax.set_title(KIND_TITLES.get(panel, panel))
        ax.set_yscale("log")
        # Plain numbers at 1, 2 and 5 of each decade read faster than powers of ten.
        ax.yaxis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: f"{v:g}"))
        ax.yaxis.set_minor_formatter(ticker.NullFormatter())
        ax.grid(True, which="both", alpha=0.3)
        ax.set_xticks(x, sizes, rotation=20, fontsize=8)
    for ax in axes[:, 0]:
        ax.set_ylabel("ms (log)")
    handles, leg_labels = axes.flat[1].get_legend_handles_labels()
    fig.legend(handles, leg_labels, loc="lower center", ncol=4, fontsize=9)
    fig.suptitle("Per-key latency against buffer size, 80x24 pty: write of the key to last byte of the redraw\n"
                 + machine_line(data["machine"]), fontsize=10)
    fig.tight_layout(rect=(0, 0.08, 1, 0.94))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def write_results(out_dir, name, data, md):
    """Writes NAME.json (the data) and NAME.md (its table) into out_dir."""
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, f"{name}.json"), "w") as f:
        json.dump(data, f, indent=1)
    with open(os.path.join(out_dir, f"{name}.md"), "w") as f:
        f.write(md)


def write_all(data, out_dir):
    """Writes keystrokes.json, keystrokes.md and keystrokes.png; returns the markdown."""
    md = markdown(data)
    write_results(out_dir, "keystrokes", data, md)
    try:
        chart(data, os.path.join(out_dir, "keystrokes.png"))
    except ImportError:
        md += "\n(no chart: matplotlib is not installed; scripts/bench.sh installs it)\n"
    return md

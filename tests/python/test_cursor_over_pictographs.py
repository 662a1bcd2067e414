"""The cursor and the glyphs over CJK, an accent, a skin tone, a flag, a
family and a U+FE0F in real terminals, as the terminals draw them: found in
screenshots.

Each terminal draws its cursor as a steady magenta block (see xterminals).
The program prints a ruler first, two cells of a pure blue background 30
columns apart, then a "|" alone: the ruler gives the pixel column of the
first cell, the width and height of a cell, and the "|" the pixels of one
cell as the terminal draws it. The editor then shows the text, and at each
stop of the cursor moved over it by Left, Right, Home and End the cursor's
block must start at the pixel column of the cell the editor counts. A second
call shows the text with a "|" after each grapheme: each "|" must be drawn,
pixel for pixel, in the cell the editor counts, so a glyph drawn wider than
the terminal said would show.
"""

import json
import re
import shlex
import subprocess
import sys
import time

import pytest

from ptyharness import TIME_SCALE
from test_pictographs import EDITOR_WIDTHS, PROBE, QUESTION, SAMPLES
from xterminals import CURSOR, wait

pytestmark = pytest.mark.terminals

TEXT = ["\u65e5", "\u672c", "\u8a9e", " ", "\u00e9", " ", SAMPLES[2], " ", SAMPLES[3], " ", SAMPLES[4], " ",
        SAMPLES[1]]
# the columns each grapheme takes by the editor's count, as itself or as "?"s
WIDTHS = [2, 2, 2, 1, 1, 1, EDITOR_WIDTHS[2], 1, EDITOR_WIDTHS[3], 1, EDITOR_WIDTHS[4], 1, EDITOR_WIDTHS[1]]
MARKED = "".join(grapheme + "|" for grapheme in TEXT)
PROMPT = 2
RULER = 30  # the second blue cell's column

PROGRAM = r"""
import json, os, sys
if sys.argv[2] == "legacy":
    os.environ["KOVA_PROMPT_LEGACY_KEYS"] = "1"
from _kova_prompt import input as kin
blue = "\x1b[48;5;21m \x1b[0m"
print(blue + " " * ({ruler} - 1) + blue)
print("|")
values = [kin.multiline_edit("> ", text, True) for text in sys.argv[3:]]
with open(sys.argv[1], "w") as f:
    json.dump(values, f)
"""


class Shot:
    """A screenshot's pixels, from ImageMagick's import as a binary PPM."""

    def __init__(self, data):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        assert header, data[:20]
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = data[header.end():]
        self.data = data

    def find(self, pattern):
        """(left, top, right, bottom) of the pixels matching a 3-byte regex, or None."""
        xs, ys = [], []
        for match in re.finditer(pattern, self.pixels):
            if match.start() % 3 == 0:
                y, x = divmod(match.start() // 3, self.width)
                xs.append(x)
                ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def cell(self, x, y, width, height):
        row = 3 * self.width
        return [self.pixels[(y + k) * row + 3 * x:(y + k) * row + 3 * (x + width)] for k in range(height)]

    def save(self, path):
        subprocess.run(["convert", "ppm:-", str(path)], input=self.data, timeout=60, check=False)


def near(value):
    """A byte within 15 of value, as a regex class."""
    low, high = max(0, value - 15), min(255, value + 15)
    return b"[\\x%02x-\\x%02x]" % (low, high)


CURSOR_PATTERN = re.compile(b"".join(near(v) for v in CURSOR), re.S)
BLUE_PATTERN = re.compile(near(0) + near(0) + near(255), re.S)


def shoot(window):
    out = subprocess.run(["import", "-window", window.window, "-depth", "8", "ppm:-"], env=window.env,
                         capture_output=True, timeout=60)
    return Shot(out.stdout) if out.stdout.startswith(b"P6") else None


class Grid:
    """The cells of a window, measured on the ruler."""

    def __init__(self, shot):
        top = shot.find(BLUE_PATTERN)
        assert top, "no ruler"
        y = top[1]
        xs = [x for x in range(shot.width) if BLUE_PATTERN.fullmatch(shot.cell(x, y, 1, 1)[0])]
        starts = [x for k, x in enumerate(xs) if k == 0 or xs[k - 1] != x - 1]
        assert len(starts) == 2, f"not two blue cells on the ruler's row: {xs}"
        self.x0, self.y0 = starts[0], y
        self.cell_width = (starts[1] - starts[0]) // RULER
        assert starts[1] - starts[0] == RULER * self.cell_width, starts
        self.cell_height = top[3] - top[1] + 1
        # the "|" alone on the next row, its stroke and a column each side: a
        # cell's edges may hold a neighbour's glyph drawn past its own cells
        bar = shot.cell(self.x0, self.y0 + self.cell_height, self.cell_width, self.cell_height)
        ink = [x for x in range(self.cell_width) if any(row[3 * x:3 * x + 3] != bar[0][:3] for row in bar)]
        assert ink, "no \"|\" under the ruler"
        self.stroke = (max(0, ink[0] - 1), min(self.cell_width, ink[-1] + 2))
        self.bar = self.middle(shot, self.x0, self.y0 + self.cell_height)

    def middle(self, shot, x, y):
        return shot.cell(x + self.stroke[0], y, self.stroke[1] - self.stroke[0], self.cell_height)

    def cell_of(self, x, y):
        """(column, row) of a pixel; None where it is not a cell's corner."""
        column, dx = divmod(x - self.x0, self.cell_width)
        row, dy = divmod(y - self.y0, self.cell_height)
        return (column, row) if dx == dy == 0 else None

    def bar_at(self, shot, row):
        """The pixel columns of the row where a cell is drawn as the "|" on the ruler's next row."""
        y = self.y0 + row * self.cell_height
        return [x for x in range(shot.width - self.cell_width + 1) if self.middle(shot, x, y) == self.bar]


def cursor(shot):
    return shot.find(CURSOR_PATTERN) if shot else None


def wait_cursor(window, moved_from, what, keep):
    """The screenshot once the cursor's block shows somewhere other than
    moved_from, and again a moment later (the terminal may paint by frames);
    one where it stayed, after a while (a terminal may draw the cursor over
    a whole wide character, wherever in it the cursor is)."""
    deadline = time.monotonic() + 10 * TIME_SCALE
    while not ((shot := shoot(window)) and (c := cursor(shot)) and c[:2] != moved_from):
        if time.monotonic() > deadline:
            if shot and c:
                return shot
            if shot:
                shot.save(keep)
            pytest.fail(f"timed out waiting for {what}; the screenshot is {keep}")
        time.sleep(0.05)
    time.sleep(0.15)
    return wait(lambda: (s := shoot(window)) and cursor(s) and s, what)


# (terminal, the program's mode): "legacy" asks the terminal nothing, so every
# pictograph shows as "?"
CASES = [("xterm", "probe"), ("urxvt", "probe"), ("xfce4-terminal", "probe"), ("kitty", "probe"),
         ("alacritty", "probe"), ("mlterm", "probe"), ("xterm", "legacy")]


@pytest.mark.parametrize("program,mode", CASES, ids=[f"{p}-{m}" for p, m in CASES])
def test_the_cursor_and_the_glyphs_stay_on_the_editors_cells(x_terminal, tmp_path, program, mode):
    source = tmp_path / "program.py"
    source.write_text(PROGRAM.format(ruler=RULER))
    report, answers, written = tmp_path / "report.json", tmp_path / "in.log", tmp_path / "out.log"
    text = "".join(TEXT)
    command = " ".join(shlex.quote(part) for part in [sys.executable, str(source), str(report), mode, text, MARKED])
    window = x_terminal(program, "cursor", ["script", "-q", "-f", "-I", str(answers), "-O", str(written),
                                            "-c", command], 44, 8)
    wait(lambda: written.exists() and b"\r> " in written.read_bytes(), "the editor's row")
    # focused: unfocused, some draw the cursor as an outline around its cell
    window.focus()
    shot = wait_cursor(window, None, "the cursor", tmp_path / "start.png")
    grid = Grid(shot)
    failures = []

    def check(shot, column, what):
        found = cursor(shot)
        cell = grid.cell_of(found[0], found[1])
        if cell != (column, 2):
            failures.append(f"{what}: the cursor's block at pixels {found[:2]} (cell {cell}), "
                            f"not at cell ({column}, 2), pixels {grid.x0 + column * grid.cell_width}, "
                            f"{grid.y0 + 2 * grid.cell_height}")
            shot.save(tmp_path / f"{len(failures)}.png")

    ends = [PROMPT + sum(WIDTHS[:k]) for k in range(len(TEXT) + 1)]
    check(shot, ends[-1], "at the start, at the end of the text")
    stops = [("Home", 0)] + [("Right", k) for k in range(1, len(TEXT) + 1)] \
        + [("Left", k) for k in range(len(TEXT) - 1, -1, -1)] + [("End", len(TEXT))]
    at = cursor(shot)[:2]
    for key, k in stops:
        window.keys(key)
        shot = wait_cursor(window, at, f"the cursor to move on {key}", tmp_path / f"{key}{k}.png")
        check(shot, ends[k], f"{key} to before grapheme {k} ({''.join(TEXT[:k])!r})")
        at = cursor(shot)[:2]
    window.keys("ctrl+d")
    # the second call: a "|" after each grapheme, the cursor past the last
    wait(lambda: (c := cursor(shoot(window))) and grid.cell_of(*c[:2]) and grid.cell_of(*c[:2])[1] == 3,
         "the second call's row")
    time.sleep(0.3)
    shot = shoot(window)
    bars = grid.bar_at(shot, 3)
    want = [grid.x0 + (PROMPT + sum(WIDTHS[:k + 1]) + k) * grid.cell_width for k in range(len(TEXT))]
    if bars != want:
        failures.append(f"the \"|\" after each grapheme drawn at pixels {bars}, not {want} "
                        f"(cells {[(x - grid.x0) / grid.cell_width for x in bars]})")
        shot.save(tmp_path / "marks.png")
    window.keys("ctrl+d")
    wait(report.exists, "the program's report")
    time.sleep(0.1)
    assert json.loads(report.read_text()) == [text, MARKED]
    # the kinds drawn as themselves are those whose sample's answer agreed
    # with the editor's count (the answers to any question before the
    # samples' come first)
    before, probe, after = written.read_bytes().partition(PROBE)
    reported = [int(c) for c in re.findall(rb"\x1b\[\d+;(\d+)R", answers.read_bytes().partition(b"\n")[2])]
    reported = reported[before.count(QUESTION):][:len(SAMPLES)] if probe else []
    agreed = [w + 1 == c for w, c in zip(EDITOR_WIDTHS, reported)] or [False] * len(SAMPLES)
    drawn = after.decode(errors="replace")
    print(f"{program} {mode}: the samples' columns {reported}")
    assert failures == [], "\n".join(failures)
    # (the wide sample is not in the text)
    assert [sample in drawn for sample in SAMPLES[1:]] == agreed[1:], reported

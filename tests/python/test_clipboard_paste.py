"""Pasting the X clipboard into the editor, through the real xclip.

The editor's child process gets a private PATH holding only "xclip", so that
tool is the one chosen, and the DISPLAY of the test's Xvfb. For the reads that
must stay in flight, "xclip" is a wrapper that runs the real one only once the
test opens its gate, so no test guesses how long a read takes.
"""

import shutil
import subprocess

import pytest

from clipboard_servers import LOADING, XClipboard, fake_image_tools, tiny_png, wait_until
from needs import need_tools
from ptyharness import KEYS


def keys(*names):
    return "".join(KEYS[n] for n in names)


def editor(spawn_pty, env, timeout_ms=0, cols=80):
    child = spawn_pty(f'run(kin.multiline_input, "> ", timeout_ms={timeout_ms})', env=env, cols=cols)
    return child.wait_for(lambda c: c.display()[0] == ">", what="the prompt")


def row_and_cursor(row, x):
    return (lambda c: c.display()[0] == row and c.cursor() == (x, 0)), f"{row!r} with the cursor at column {x}"


@pytest.mark.parametrize(
    "typed,landed,cursor_x,want",
    [
        ("ab" + keys("left", "ctrl_v"), "> ahellob", 8, "ahellob"),
        ("abc /clip", "> abc hello", 11, "abc hello"),
    ],
    ids=["ctrl-v-mid-text", "typed-clip"],
)
def test_paste_lands_at_the_cursor(spawn_pty, xclipboard, typed, landed, cursor_x, want):
    xclipboard.set("hello")
    child = editor(spawn_pty, xclipboard.env)
    child.send(typed)
    predicate, what = row_and_cursor(landed, cursor_x)
    child.wait_for(predicate, what=what)
    child.key("enter")
    assert child.report() == {"value": want, "attrs_restored": True}


def test_line_ends_land_as_line_feeds(spawn_pty, xclipboard):
    # xclip hands over "\r\n" at the end; the clipboard drops the LF and the
    # lone CR left behind becomes a LF like the others
    xclipboard.set(b"one\r\ntwo\rthree\r\n")
    child = editor(spawn_pty, xclipboard.env)
    child.key("ctrl_v")
    child.wait_for(lambda c: c.display()[:4] == ["> one", "two", "three", ""] and c.cursor() == (0, 3),
                   what="three lines and the cursor on the fourth")
    child.key("ctrl_d")
    assert child.report()["value"] == "one\ntwo\nthree\n"


def numbered_text(size):
    return "".join(f"<{i:03d}>" for i in range(size // 5 + 1))[:size]


@pytest.mark.parametrize("size", [120, 121, 1000])
def test_long_paste_shows_a_label_and_returns_every_byte(spawn_pty, xclipboard, size):
    text = numbered_text(size)
    xclipboard.set(text)
    child = editor(spawn_pty, xclipboard.env, cols=140)
    child.key("ctrl_v")
    if size <= 120:
        shown = text
    else:
        shown = f"[{text[:24]} ...... {text[-36:]}: {round(size / 5.1)} words]"
    predicate, what = row_and_cursor("> " + shown, 2 + len(shown))
    child.wait_for(predicate, what=what)
    if size > 120:
        bracket, count = child.screen.buffer[0][2], child.screen.buffer[0][2 + shown.index(":") + 2]
        assert (bracket.data, bracket.fg, bracket.bold) == ("[", "green", True)
        assert (count.fg, count.bold) == ("brown", True)  # pyte's name for colour 33, yellow
    child.key("enter")
    assert child.report()["value"] == text


def test_no_clipboard_tool_removes_the_placeholder(spawn_pty, tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    child = editor(spawn_pty, {"PATH": str(empty), "TMUX": ""})
    child.send("ab" + keys("ctrl_v") + "cd")
    predicate, what = row_and_cursor("> abcd", 6)
    child.wait_for(predicate, what=what)
    child.key("enter")
    assert child.report()["value"] == "abcd"


def test_empty_clipboard_puts_the_cursor_where_the_placeholder_began(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("")
    child = editor(spawn_pty, slow_xclipboard.env)
    child.send("ab" + keys("ctrl_v"))
    predicate, what = row_and_cursor("> ab" + LOADING, 4 + len(LOADING))
    child.wait_for(predicate, what=what)
    slow_xclipboard.open_gate()
    predicate, what = row_and_cursor("> ab", 4)
    child.wait_for(predicate, what=what)
    child.send("X\r")
    assert child.report()["value"] == "abX"


def test_typing_around_a_pending_paste(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = editor(spawn_pty, slow_xclipboard.env)
    child.send("ab" + keys("ctrl_v"))
    child.wait_for("> ab" + LOADING)
    child.send("Z")
    child.wait_for("> ab" + LOADING + "Z")
    child.send(keys("ctrl_up") + "XY")
    child.wait_for("> XYab" + LOADING + "Z")
    slow_xclipboard.open_gate()
    # the text lands where the placeholder went; the cursor before it stays
    predicate, what = row_and_cursor("> XYabhelloZ", 4)
    child.wait_for(predicate, what=what)
    child.key("enter")
    assert child.report()["value"] == "XYabhelloZ"


def test_paste_keys_do_nothing_while_a_read_is_pending(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = editor(spawn_pty, slow_xclipboard.env)
    child.key("ctrl_v")
    child.wait_for(LOADING)
    child.send(keys("ctrl_v") + "/clip")
    child.wait_for("> " + LOADING + "/clip")
    slow_xclipboard.open_gate()
    child.wait_for("> hello/clip")
    child.key("enter")
    assert child.report()["value"] == "hello/clip"
    assert slow_xclipboard.reads_started() == 1


@pytest.mark.parametrize("command,submit,want", [(keys("ctrl_v"), keys("enter"), "abchello"),
                                                (" /clip", keys("ctrl_d"), "abc hello")],
                         ids=["ctrl-v-enter", "typed-clip-ctrl-d"])
def test_submit_while_pending_returns_the_text_with_the_paste_in_place(spawn_pty, slow_xclipboard, command, submit,
                                                                       want):
    slow_xclipboard.set("hello")
    # keys typed while the run waits for the paste belong to the next run
    script = """
        run(kin.multiline_input, "> ")
        run(kin.multiline_input, "> ")
    """
    child = spawn_pty(script, env=slow_xclipboard.env)
    child.wait_for(lambda c: c.display()[0] == ">", what="the prompt")
    child.send("abc" + command)
    child.wait_for(LOADING)
    child.send(submit + "next", wait=False)
    assert not child.has_reported(within=0.5), "returned while the clipboard read was still running"
    assert LOADING in child.text()
    slow_xclipboard.open_gate()
    assert child.report() == {"value": want, "attrs_restored": True}
    assert slow_xclipboard.read_finished()
    child.wait_for("> next")
    child.key("enter")
    assert child.report() == {"value": "next", "attrs_restored": True}


def test_ctrl_c_while_pending_stops_the_read_at_once(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = editor(spawn_pty, slow_xclipboard.env)
    child.send("ab" + keys("ctrl_v"))
    child.wait_for(LOADING)
    child.send(keys("ctrl_c"), wait=False)
    # the gate stays shut: waiting for the tool would take 30 s
    assert child.has_reported(within=3.0), "Ctrl+C waited for the clipboard tool"
    assert child.report()["error"] == "KeyboardInterrupt"
    assert not slow_xclipboard.read_finished()


def test_idle_time_out_waits_for_a_pending_read(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = editor(spawn_pty, slow_xclipboard.env, timeout_ms=300)
    child.send("ab" + keys("ctrl_v"))
    child.wait_for(LOADING)
    # five times the time-out without a key, and the run goes on
    assert not child.has_reported(within=1.5), "timed out while a paste was pending"
    slow_xclipboard.open_gate()
    assert child.report()["value"] == "KOVA_TIMEOUT_ERROR"
    assert child.display()[0] == "> abhello"


def test_deleting_the_pending_placeholder_drops_the_paste(spawn_pty, slow_xclipboard):
    slow_xclipboard.set("hello")
    child = editor(spawn_pty, slow_xclipboard.env)
    child.send("ab " + keys("ctrl_v"))
    child.wait_for(LOADING)
    child.key("ctrl_w")
    predicate, what = row_and_cursor("> ab", 5)
    child.wait_for(predicate, what=what)
    child.send("cd")
    child.wait_for("> ab cd")
    # the read was stopped with its placeholder: the tool never gets to answer
    slow_xclipboard.open_gate()
    child.read_for(0.5)
    assert not slow_xclipboard.read_finished(), "the dropped read's tool ran on"
    assert child.display()[0] == "> ab cd"
    child.key("enter")
    assert child.report()["value"] == "ab cd"


def test_clip_inside_a_word_is_text(spawn_pty, slow_xclipboard):
    # a path that holds "/clip" is typed as it stands
    slow_xclipboard.set("CLIPBOARD")
    slow_xclipboard.open_gate()
    child = editor(spawn_pty, slow_xclipboard.env)
    child.send("cd /home/me/clips/x")
    child.wait_for("> cd /home/me/clips/x")
    child.key("enter")
    assert child.report()["value"] == "cd /home/me/clips/x"
    assert slow_xclipboard.reads_started() == 0


def test_clip_completed_over_a_collapsed_paste_starts_no_read(spawn_pty, slow_xclipboard):
    # The paste's last bytes are "/cli": typing "p" after it spells "/clip"
    # across the paste's edge, which must not start a read whose placeholder
    # would overlap the paste.
    text = numbered_text(130) + "/cli"
    slow_xclipboard.set(text)
    slow_xclipboard.open_gate()
    child = editor(spawn_pty, slow_xclipboard.env, cols=160)
    child.key("ctrl_v")
    child.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the paste's label")
    assert slow_xclipboard.reads_started() == 1
    child.send("p")
    child.wait_for(lambda c: c.display()[0].endswith(" words]p"), what="the typed p after the label")
    assert wait_until(slow_xclipboard.reads_started, lambda n: n > 1, timeout=2) == 1
    child.key("enter")
    assert child.report()["value"] == text + "p"


# The host's callable: each image it is given is logged and named.
IMAGES = """
seen = []
def name(data, mime):
    seen.append([len(data), mime, data[:4].hex()])
    return f"[Image #{len(seen)}]"
"""
PNG = tiny_png()
BMP = b"BM" + bytes(range(40))


def image_editor(spawn_pty, tmp_path, offers, call='run(kin.multiline_input, "> ", images=name)', tool="wl-paste"):
    bin_dir = fake_image_tools(tmp_path / "bin", tool, offers)
    child = spawn_pty(IMAGES + call + "\nreport(seen=seen)", env={"PATH": str(bin_dir), "TMUX": ""})
    return child.wait_for(lambda c: c.display()[0].startswith(">") and c.raw, what="the prompt")


@pytest.mark.parametrize("offers,mime,head", [({"image/png": PNG}, "image/png", PNG[:4]),
                                              ({"image/bmp": BMP}, "image/bmp", BMP[:4])], ids=["png", "bmp-only"])
@pytest.mark.parametrize("tool", ["wl-paste", "xclip"])
def test_an_image_lands_as_the_hosts_label_one_unit(spawn_pty, tmp_path, tool, offers, mime, head):
    child = image_editor(spawn_pty, tmp_path, offers, tool=tool,
                         call='run(kin.multiline_input, "> ", images=name, history=["older"])')
    child.send("ab" + keys("ctrl_v"))
    label = "[Image #1]"
    steps = [
        ("", "> ab" + label, 14),
        # moved over as one
        (keys("left"), "> ab" + label, 4),
        (keys("right"), "> ab" + label, 14),
        # deleted as one, and undone as one
        (keys("ctrl_w"), "> ab", 4),
        (keys("undo"), "> ab" + label, 14),
        # kept as one by the history's draft
        (keys("page_up"), "> older", 7),
        (keys("page_down"), "> ab" + label, 14),
        (keys("ctrl_w"), "> ab", 4),
        (keys("undo") + "!", "> ab" + label + "!", 15),
    ]
    for typed, row, x in steps:
        child.send(typed)
        predicate, what = row_and_cursor(row, x)
        child.wait_for(predicate, what=what + f" after {typed!r}")
    child.key("enter")
    assert child.report() == {"value": "ab" + label + "!", "attrs_restored": True}
    assert child.report() == {"seen": [[len(offers[mime]), mime, head.hex()]]}


@pytest.mark.parametrize("tool", ["wl-paste", "xclip"])
def test_without_images_an_image_pastes_nothing(spawn_pty, tmp_path, tool):
    child = image_editor(spawn_pty, tmp_path, {"image/png": PNG}, call='run(kin.multiline_input, "> ")', tool=tool)
    child.send("ab" + keys("ctrl_v") + "cd")
    predicate, what = row_and_cursor("> abcd", 6)
    child.wait_for(predicate, what=what)
    child.key("enter")
    assert child.report() == {"value": "abcd", "attrs_restored": True}


def test_text_beside_an_image_pastes_the_text(spawn_pty, tmp_path):
    child = image_editor(spawn_pty, tmp_path, {"text/plain": b"words", "image/png": PNG})
    child.send("/clip")
    child.wait_for("> words")
    child.key("enter")
    assert child.report() == {"value": "words", "attrs_restored": True}
    assert child.report() == {"seen": []}


@pytest.mark.parametrize("body,error", [('raise ValueError("no room for it")', "ValueError"),
                                        ("return b'[Image]'", "TypeError")], ids=["raises", "returns-bytes"])
def test_images_callable_that_fails_ends_the_call(spawn_pty, tmp_path, body, error):
    call = f'def bad(data, mime):\n    {body}\nrun(kin.multiline_edit, "> ", "draft", images=bad)'
    child = image_editor(spawn_pty, tmp_path, {"image/png": PNG}, call=call)
    child.key("ctrl_v")
    got = child.report()
    assert (got["error"], got["attrs_restored"]) == (error, True)
    # the block is left as an ending leaves it: the cursor on a fresh row
    assert child.display()[0].startswith("> draft")
    assert child.cursor()[1] >= 1


def wayland_with_an_image(request, tmp_path, png):
    socket_path = request.getfixturevalue("sway_wayland")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    # wl-copy runs cat to take in its input
    for tool in ("wl-copy", "wl-paste", "cat"):
        (bin_dir / tool).symlink_to(shutil.which(tool))
    env = {"PATH": str(bin_dir), "WAYLAND_DISPLAY": socket_path, "TMUX": ""}
    subprocess.run(["wl-copy", "--type", "image/png"], input=png, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=True)
    return env


def x_with_an_image(request, tmp_path, png):
    need_tools("xclip")
    display = request.getfixturevalue("xvfb_display")
    x = XClipboard(display, tmp_path, gated=False)
    # xclip's own owner serves its image for a text request too: the types
    # tell the image apart
    subprocess.run([x.real_xclip, "-selection", "clipboard", "-t", "image/png", "-i"], input=png,
                   env={"PATH": "/usr/bin:/bin", "DISPLAY": display}, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=True)
    return x.env


@pytest.mark.parametrize("clipboard", [x_with_an_image, wayland_with_an_image], ids=["xclip", "wayland"])
def test_an_image_from_the_real_tools(spawn_pty, request, tmp_path, clipboard):
    png = tiny_png(40, 30)
    env = clipboard(request, tmp_path, png)
    child = spawn_pty(IMAGES + 'run(kin.multiline_input, "> ", images=name)\nreport(seen=seen)', env=env)
    child.wait_for(lambda c: c.display()[0] == ">", what="the prompt")
    child.key("ctrl_v")
    child.wait_for("> [Image #1]")
    child.key("enter")
    assert child.report() == {"value": "[Image #1]", "attrs_restored": True}
    assert child.report() == {"seen": [[len(png), "image/png", png[:4].hex()]]}

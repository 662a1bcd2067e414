"""The editor end to end: the installed module in a child on a real pty."""

import os
import select
import signal
import subprocess
import time

import pytest

from ptyharness import first_frame, k, ESC, KEYS

TIMEOUT = "KOVA_TIMEOUT_ERROR"
ABORTED = "EDITING_ABORTED"


def run_keys(spawn_pty, call, keys, **kwargs):
    child = first_frame(spawn_pty(f"run(lambda: {call})", **kwargs))
    child.send(keys)
    return child, child.report()


# -- typing, keys, moves and deletions ---------------------------------------

KEY_CASES = [
    # (id, keys, submitted text)
    ("text", "hello", "hello"),
    ("utf8", "é中🙂", "é中🙂"),
    ("csi-left", "abc" + k("left", "left") + "X", "aXbc"),
    ("ss3-left-right", "abc" + ESC + "OD" + ESC + "OD" + ESC + "OC" + "X", "abXc"),
    ("left-over-wide", "a中b" + k("left", "left") + "X", "aX中b"),
    ("home-end-csi", "abc" + k("home") + "X" + k("end") + "Y", "XabcY"),
    ("home-end-tilde", "abc" + ESC + "[1~X" + ESC + "[4~Y", "XabcY"),
    ("home-end-ss3", "abc" + ESC + "OHX" + ESC + "OFY", "XabcY"),
    ("ctrl-a-e-line", "ab" + k("ctrl_n") + "cd" + k("ctrl_a") + "X" + k("ctrl_e") + "Y", "ab\nXcdY"),
    ("alt-letter", ESC + "x" + ESC + "y", "xy"),
    ("backspace", "abé" + k("backspace"), "ab"),
    ("delete", "abc" + k("left", "left", "delete"), "ac"),
    ("ctrl-w", "ab cd  " + k("ctrl_w"), "ab "),
    ("ctrl-h", "ab cd" + "\x08", "ab "),
    ("alt-backspace", "ab cd" + ESC + "\x7f", "ab "),
    ("csi-u-ctrl-backspace", "ab cd" + ESC + "[127;5u", "ab "),
    ("ctrl-delete", "ab cd" + k("ctrl_up", "ctrl_delete"), " cd"),
    ("ctrl-u", "ab" + k("ctrl_n") + "cd" + k("ctrl_u"), "ab\n"),
    ("ctrl-k", "ab" + k("ctrl_n") + "cd" + k("ctrl_up", "ctrl_k"), "\ncd"),
    ("ctrl-left-right", "ab cd" + k("ctrl_left") + "X" + k("ctrl_up", "ctrl_right") + "Y", "abY Xcd"),
    ("ctrl-left-over-a-word-with-umlaut", "wörld" + k("ctrl_left") + "X", "Xwörld"),
    ("ctrl-left-in-cyrillic", "привет мир" + k("ctrl_left") + "X", "привет Xмир"),
    ("ctrl-right-in-greek", "αβ γ" + k("ctrl_up", "ctrl_right") + "X", "αβX γ"),
    ("csi-5-modifier", "ab cd" + ESC + "[5DX", "ab Xcd"),
    ("ctrl-up-down", "abc" + k("ctrl_up") + "X" + k("ctrl_down") + "Y", "XabcY"),
    ("up-keeps-column", "abc" + k("ctrl_n") + "wxyz" + k("up") + "X", "abcX\nwxyz"),
    ("down-keeps-column", "wxyz" + k("ctrl_n") + "ab" + k("ctrl_up", "right", "down") + "X", "wxyz\naXb"),
    ("up-first-line", "abc" + k("up") + "X", "Xabc"),
    ("down-last-line", "abc" + k("left", "left", "down") + "X", "abcX"),
    ("alt-shift-a-is-up", "ab" + k("ctrl_n") + "cd" + ESC + "AX", "abX\ncd"),
    ("unrecognized-ignored", "a\tb" + ESC + "[2~" + ESC + "[98;5u" + "c\x02", "abc"),
    ("ctrl-n-newline", "a" + k("ctrl_n") + "b", "a\nb"),
    # the new-line keys: Alt+Enter, and Shift/Ctrl/Alt+Enter where the terminal tells them apart
    ("alt-enter-newline", "a" + ESC + "\r" + "b", "a\nb"),
    ("shift-enter-csi-u", "a" + ESC + "[13;2u" + "b", "a\nb"),
    ("ctrl-enter-csi-u", "a" + ESC + "[13;5u" + "b", "a\nb"),
    ("shift-enter-modify-other-keys", "a" + ESC + "[27;2;13~" + "b", "a\nb"),
    # no invisible control byte from Esc Esc or Alt+Ctrl+key
    ("esc-esc", "a" + ESC + ESC + "b", "ab"),
    ("alt-ctrl-b", "a" + ESC + "\x02" + "b", "ab"),
    ("f1-keeps-what-follows", "a" + ESC + "OP" + "bc", "abc"),
    ("ctrl-d-submits", "abc" + k("ctrl_d"), "abc"),
]


@pytest.mark.parametrize("keys,want", [c[1:] for c in KEY_CASES], ids=[c[0] for c in KEY_CASES])
def test_keys_edit_the_text(spawn_pty, keys, want):
    if not keys.endswith(KEYS["ctrl_d"]):
        keys += KEYS["enter"]
    _, out = run_keys(spawn_pty, 'kin.multiline_input("> ")', keys)
    assert out == {"value": want, "attrs_restored": True}


def test_lone_escape_is_ignored(spawn_pty):
    child = first_frame(spawn_pty('run(lambda: kin.multiline_input("> "))'))
    child.send("a" + ESC)  # waits for the redraw: the lone ESC was read on its own
    child.send("b\r")
    assert child.report()["value"] == "ab"


@pytest.mark.parametrize("first,rest,want", [
    (b"a\xc3", b"\xa9b", "a\u00e9b"),
    (b"\xf0\x9f", b"\x98\x80", "\U0001F600"),
    (b"ab cd\x1b[", b"1;5DX", "ab Xcd"),
    (b"ab cd\x1b[1;", b"5DX", "ab Xcd"),
    (b"ab cd\x1bO", b"dX", "ab Xcd"),
], ids=["e-acute", "emoji", "after-csi", "after-the-semicolon", "rxvt-after-ss3"])
def test_a_key_cut_by_a_slow_link_arrives_whole(spawn_pty, first, rest, want):
    # a TCP segment boundary over SSH, or a serial line: the rest comes long
    # after the first bytes
    child = first_frame(spawn_pty('run(lambda: kin.multiline_input("> "))'))
    child.send(first, wait=False)
    time.sleep(0.15)
    child.send(rest + b"\r", wait=False)
    assert child.report() == {"value": want, "attrs_restored": True}


@pytest.mark.parametrize(
    "cols,keys,rows,cursor",
    [
        (80, "hello world foo bar", ["> hello world foo bar"], (21, 0)),
        (10, "hello world foo bar", ["> hello", "world foo", "bar"], (3, 2)),
        (10, "hello world foo bar" + k("left", "left", "left"), ["> hello", "world foo", "bar"], (0, 2)),
        (10, "hello world foo bar" + k("ctrl_up"), ["> hello", "world foo", "bar"], (2, 0)),
        (10, "aaaaaaaab" + k("left"), ["> aaaaaaaa", "b"], (9, 0)),
        (10, "abcdefghijklmnopqrstuvwxyz", ["> abcdefgh", "ijklmnopqr", "stuvwxyz"], (8, 2)),
        (10, "中文中文中", ["> 中文中文", "中"], (2, 1)),
        (80, "ab" + k("ctrl_n") + "cd" + k("up"), ["> ab", "cd"], (4, 0)),
    ],
    ids=["w80", "w10-word-wrap", "w10-cursor-row-start", "w10-cursor-top", "w10-cursor-after-full-row",
         "w10-grapheme-wrap", "w10-wide", "newline-up"],
)
def test_layout_and_cursor_on_screen(spawn_pty, cols, keys, rows, cursor):
    child = first_frame(spawn_pty('run(lambda: kin.multiline_input("> "))', cols=cols))
    child.send(keys)
    child.wait_for(lambda c: c.display()[: len(rows)] == rows and c.cursor() == cursor,
                   what=f"rows {rows} with the cursor at {cursor}")
    child.send("\r")
    assert child.report()["attrs_restored"] is True


# -- modes ----------------------------------------------------------------------

@pytest.mark.parametrize(
    "call,keys,want",
    [
        ('kin.multiline_edit("> ", "abc")', "\rx" + k("ctrl_d"), "abc\nx"),
        ('kin.multiline_edit("> ", "abc", True)', "\r" + k("ctrl_d"), "abc\n"),
        ('kin.multiline_edit("> ", "abc", False)', "x\r", "abcx"),
        ('kin.multiline_edit("> ", "abc", enter_newline=False)', "\r", "abc"),
        ('kin.multiline_edit("> ", "abc")', "x" + k("ctrl_a"), ABORTED),
        ('kin.multiline_edit("> ", "")', "x" + k("ctrl_d"), "x"),
        ('kin.multiline_edit("> ", "")', ABORTED + k("ctrl_d"), ABORTED),
        ('kin.multiline_input("> ")', "ab" + k("ctrl_a") + "X\r", "Xab"),
        ('kin.multiline_input_autoreturn("> ", ["yes", "no"])', "yes", "yes"),
        ('kin.multiline_input_autoreturn("> ", ["yes", "no"])', "Yes\r", "Yes"),
        ('kin.multiline_input_autoreturn("> ", ["yes", "no"])', "ye " + k("left") + "s\r", "yes "),
        ('kin.multiline_input_autoreturn("> ", ["yes", "yes"])', "ye" + k("backspace") + "es", "yes"),
        ('kin.multiline_input_autoreturn("> ", [])', "ab" + k("ctrl_a") + "X\r", "Xab"),
        ('kin.multiline_input_autoreturn("> ", ["a\\nb"])', "a" + k("ctrl_n") + "b", "a\nb"),
        ('kin.multiline_input_autoreturn("> ", (o for o in ["no", "yes"]))', "yes", "yes"),
        ('kin.multiline_input_autoreturn("> ", {"yes"})', "yes", "yes"),
        ('kin.multiline_input_autoreturn("> ", [b"yes"])', "yes", "yes"),
        ('kin.multiline_edit("> ", "ab", 0)', "\r", "ab"),
        ('kin.multiline_edit("> ", "ab", None)', "\r", "ab"),
        ('kin.multiline_edit("> ", "ab", 2)', "\r" + k("ctrl_d"), "ab\n"),
        ('kin.multiline_edit("> ", b"\\xce\\xbb")', k("ctrl_d"), "\u03bb"),
    ],
    ids=["edit-enter-newline-default", "edit-enter-newline-true", "edit-enter-submits",
         "edit-enter-submits-kw", "edit-ctrl-a-aborts", "edit-empty-initial", "edit-typed-sentinel",
         "input-ctrl-a-line-start", "auto-exact-match", "auto-case-differs", "auto-trailing-space",
         "auto-duplicate-options", "auto-no-options", "auto-multiline-option", "auto-generator-options",
         "auto-set-options", "auto-bytes-options", "edit-newline-0", "edit-newline-none", "edit-newline-2",
         "edit-bytes-initial"],
)
def test_modes(spawn_pty, call, keys, want):
    _, out = run_keys(spawn_pty, call, keys)
    assert out == {"value": want, "attrs_restored": True}


def test_autoreturn_on_empty_option_before_any_key(spawn_pty):
    child = spawn_pty('run(lambda: kin.multiline_input_autoreturn("> ", ["x", ""]))')
    assert child.report() == {"value": "", "attrs_restored": True}
    assert child.display()[0] == ">"
    assert child.cursor() == (0, 1)


def test_edit_starts_with_the_initial_text_and_cursor_at_its_end(spawn_pty):
    child = first_frame(spawn_pty('run(lambda: kin.multiline_edit("> ", "line1\\nline2"))'))
    child.wait_for(lambda c: c.display()[:2] == ["> line1", "line2"] and c.cursor() == (5, 1),
                   what="the initial text with the cursor at its end")
    child.send(k("ctrl_a"))
    assert child.report()["value"] == ABORTED


@pytest.mark.parametrize("prompt", ['b"\\xce\\xbb> "', 'bytearray(b"\\xce\\xbb> ")', '"\u03bb> "'])
def test_prompt_bytes_reach_the_terminal_unchanged(spawn_pty, prompt):
    child = first_frame(spawn_pty(f"run(lambda: kin.multiline_input({prompt}))"))
    child.wait_for(lambda c: c.display()[0] == "\u03bb>" and c.cursor() == (3, 0), what="the prompt")
    child.send("x\r")
    assert child.report()["value"] == "x"


def test_a_typed_byte_that_is_not_utf8_comes_back_as_u_fffd(spawn_pty):
    child = first_frame(spawn_pty('run(lambda: kin.multiline_input("> "))'))
    child.send(b"ok\xff\r")
    assert child.report() == {"value": "ok\ufffd", "attrs_restored": True}


# -- endings: terminal attributes and the cursor below the block --------------

ENDINGS = [
    # (id, call, typed, keys that end the run, value)
    ("enter", 'kin.multiline_input("> ")', "hello world foo bar", "\r", "hello world foo bar"),
    ("ctrl-d", 'kin.multiline_edit("> ", "")', "hello world foo bar", k("ctrl_d"), "hello world foo bar"),
    ("abort", 'kin.multiline_edit("> ", "")', "hello world foo bar", k("ctrl_a"), ABORTED),
    ("ctrl-c", 'kin.multiline_edit("> ", "")', "hello world foo bar", k("ctrl_c"), None),
    ("time-out", 'kin.multiline_input("> ", timeout_ms=2500)', "hello world foo bar", "", TIMEOUT),
    ("auto-return", 'kin.multiline_input_autoreturn("> ", ["hello world foo bar"])', "ello world foo bar", "h",
     "hello world foo bar"),
]


@pytest.mark.parametrize("call,typed,keys,want", [e[1:] for e in ENDINGS], ids=[e[0] for e in ENDINGS])
def test_every_ending_restores_the_terminal_and_leaves_the_block(spawn_pty, call, typed, keys, want):
    script = f"""
        import signal
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        print("above")
        run(lambda: {call})
    """
    child = spawn_pty(script, cols=10)
    child.wait_for(lambda c: c.display()[1].startswith(">"), what="the prompt below 'above'")
    child.send(typed + k("ctrl_up"))
    rows = ["> " + typed.split(" ")[0], "world foo", "bar"]
    child.wait_for(lambda c: c.display()[1:4] == rows and c.cursor() == (2, 1),
                   what="three rows with the cursor at the top")
    child.send(keys)
    out = child.report()
    assert out == {"value": want, "attrs_restored": True}
    # "above" is row 0 and the block rows 1 to 3: the cursor waits on row 4
    assert child.cursor() == (0, 4)
    assert child.display()[1:4] == ["> hello", "world foo", "bar"]


def test_an_error_inside_the_run_restores_the_terminal(spawn_pty):
    # Output that cannot be written fails the first draw, after raw mode is on.
    script = """
        out = os.open("/dev/null", os.O_RDONLY)
        os.dup2(out, 1)
        run(kin.multiline_input, "> ")
    """
    child = spawn_pty(script)
    assert child.report() == {"error": "RuntimeError", "message": "write: Bad file descriptor",
                              "attrs_restored": True}


@pytest.mark.parametrize("source", ["devnull", "pipe"])
def test_stdin_not_a_terminal(spawn_pty, source):
    if source == "devnull":
        stdin = subprocess.DEVNULL
    else:
        r, w = os.pipe()
        os.write(w, b"hello\r")
        os.close(w)
        stdin = r
    child = spawn_pty("""
        run(kin.multiline_input, "> ")
        run(kin.multiline_edit, "> ", "x")
        run(kin.multiline_input_autoreturn, "> ", ["a"])
    """, stdin=stdin)
    if source == "pipe":
        os.close(r)
    want = {"error": "RuntimeError", "message": "stdin is not a TTY: Inappropriate ioctl for device"}
    assert [child.report() for _ in range(3)] == [want] * 3
    child.wait_exit()
    assert child.raw == b""


# -- the idle time-out ------------------------------------------------------------

@pytest.mark.parametrize(
    "call",
    ['kin.multiline_input("> ", 300)', 'kin.multiline_edit("> ", "abc", True, 300)',
     'kin.multiline_input_autoreturn("> ", ["x"], 300)', 'kin.multiline_input("> ", True)'],
    ids=["input", "edit", "autoreturn", "bool-is-1ms"],
)
def test_time_out_returns_the_sentinel(spawn_pty, call):
    child = spawn_pty(f"run(lambda: {call})")
    assert child.report() == {"value": TIMEOUT, "attrs_restored": True}


@pytest.mark.parametrize("key", ["a", "\t", ESC + "[2~", k("left")], ids=["text", "tab", "unknown-csi", "left"])
def test_any_key_restarts_the_time_out(spawn_pty, key):
    child = first_frame(spawn_pty('run(lambda: kin.multiline_edit("> ", "", True, 1500))'))
    for _ in range(6):
        time.sleep(0.5)
        child.send(key)
        assert not child.has_reported(), "timed out although keys kept coming"
    assert child.report(timeout=15) == {"value": TIMEOUT, "attrs_restored": True}


@pytest.mark.parametrize("timeout_ms", [0, -1])
def test_no_time_out_when_disabled(spawn_pty, timeout_ms):
    child = first_frame(spawn_pty(f'run(lambda: kin.multiline_input("> ", {timeout_ms}))'))
    assert not child.has_reported(within=1.0)
    child.send("ok\r")
    assert child.report()["value"] == "ok"


# -- Ctrl+C and signals ---------------------------------------------------------------

CALLS = {
    "input": ('kin.multiline_input("> ")', ""),
    "edit": ('kin.multiline_edit("> ", "abc")', None),
    "autoreturn": ('kin.multiline_input_autoreturn("> ", ["x"])', ""),
}


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("handler", ["default", "ignore", "python"])
def test_ctrl_c(spawn_pty, name, handler):
    call, empty = CALLS[name]
    setup = {
        "default": "",
        "ignore": "signal.signal(signal.SIGINT, signal.SIG_IGN)",
        "python": "signal.signal(signal.SIGINT, lambda *a: calls.append(a[0]))",
    }[handler]
    script = f"""
        import signal
        calls = []
        {setup}
        run(lambda: {call})
        report(calls=len(calls))
    """
    child = first_frame(spawn_pty(script))
    child.send("typed" + k("ctrl_c"))
    out = child.report()
    if handler == "default":
        assert out == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
    else:
        assert out == {"value": empty, "attrs_restored": True}
    assert child.report() == {"calls": 1 if handler == "python" else 0}


def test_ctrl_c_interrupts_at_once_even_inside_c_code(spawn_pty):
    # map() calls the editor from C without looking at signals in between:
    # the interrupt must come from the call itself, before a second run starts.
    child = first_frame(spawn_pty('run(lambda: list(map(kin.multiline_input, ["first> ", "second> "])))'))
    child.wait_for("first>")
    child.send(k("ctrl_c"))
    assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
    assert "second>" not in child.text()


@pytest.mark.parametrize(
    "setup,sig,error,message",
    [
        ("", signal.SIGINT, "KeyboardInterrupt", ""),
        ("def alarm(*a):\n    raise ValueError('alarm')\nsignal.signal(signal.SIGALRM, alarm)",
         signal.SIGALRM, "ValueError", "alarm"),
    ],
    ids=["sigint", "sigalrm-raising-handler"],
)
def test_signal_from_outside_is_handled_during_the_run(spawn_pty, setup, sig, error, message):
    script = "import signal\n" + setup + "\nrun(kin.multiline_input, '> ')\n"
    child = first_frame(spawn_pty(script))
    child.send("ab")
    child.wait_for("> ab")
    os.kill(child.proc.pid, sig)
    # as in input(): the handler runs while the editor waits, and its
    # exception ends the run without a key
    assert child.report() == {"error": error, "message": message, "attrs_restored": True}


def test_other_python_threads_run_while_the_editor_waits(spawn_pty):
    script = """
        import threading, time
        ticks = []
        stop = threading.Event()
        def tick():
            while not stop.is_set():
                ticks.append(1)
                time.sleep(0.01)
        t = threading.Thread(target=tick)
        t.start()
        time.sleep(0.05)
        start = len(ticks)
        run(kin.multiline_input, "> ")
        report(ticks=len(ticks) - start)
        stop.set()
        t.join()
    """
    child = first_frame(spawn_pty(script))
    time.sleep(1.0)
    child.send("\r")
    assert child.report()["value"] == ""
    assert child.report()["ticks"] > 10


# -- the terminal going away ---------------------------------------------------------

def test_closed_terminal_ends_the_run(spawn_pty):
    r, w = os.pipe()
    # ignoring SIGHUP, as under nohup: otherwise the hang-up ends the child first
    script = """
        import signal
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        try:
            kin.multiline_input("> ")
            report(value="returned")
        except BaseException as e:
            report(error=type(e).__name__, message=str(e))
    """
    child = spawn_pty(script, stdout=w)
    os.close(w)
    seen = b""
    deadline = time.monotonic() + 10
    while b"> " not in seen and time.monotonic() < deadline:
        if select.select([r], [], [], 0.1)[0]:
            seen += os.read(r, 4096)
    assert b"> " in seen
    child.close_master()
    out = child.report(timeout=10)
    os.close(r)
    assert out == {"error": "RuntimeError", "message": "read: Input/output error"}


def test_hang_up_without_input_ends_the_run(spawn_pty):
    # Descriptor 0 is swapped for a pipe whose writer is gone: poll then
    # reports a hang-up with nothing to read, at once, every time. A signal
    # breaks the editor out of its wait on the old terminal.
    trigger_r, trigger_w = os.pipe()
    script = f"""
        import signal, threading
        signal.signal(signal.SIGUSR1, lambda *a: None)
        main = threading.get_ident()
        def swap():
            os.read({trigger_r}, 1)
            r, w = os.pipe()
            os.close(w)
            os.dup2(r, 0)
            signal.pthread_kill(main, signal.SIGUSR1)
        threading.Thread(target=swap, daemon=True).start()
        try:
            kin.multiline_input("> ")
            report(value="returned")
        except BaseException as e:
            report(error=type(e).__name__, message=str(e))
    """
    child = first_frame(spawn_pty(script, pass_fds=(trigger_r,)))
    os.close(trigger_r)
    os.write(trigger_w, b"x")
    os.close(trigger_w)
    assert child.report(timeout=10) == {"error": "RuntimeError", "message": "read: Input/output error"}


# -- a long line edited in the middle ----------------------------------------

# One logical line of about 12 KB (150 rows at 80 columns): long enough that
# the editor keeps where its rows begin and finds them again past an edit.
LONG_LINE = " ".join("w" * (1 + (i * 7) % 13) + str(i) for i in range(1200))
TO_THE_EDIT = k("ctrl_left") * 600     # from the end, to the start of a word in the middle
# About 36 rows further: the frame, 24 rows, begins at a row start found
# past the edit, not at one the edit left alone.
PAST_THE_EDIT = k("ctrl_right") * 300


@pytest.mark.parametrize("edit, same_place", [
    # typed at a word's start: the fresh run's word move stops before the typed bytes
    ("XYZ", k("right") * 3),
    (k("ctrl_w"), ""),
    ("p" * 300 + " ", ""),  # a word longer than a row
    ("x" + k("backspace") + "yy", k("right") * 2),
], ids=["typed", "ctrl-w", "long-word", "typed-and-deleted"])
def test_a_long_line_edited_in_its_middle_shows_as_a_fresh_run_does(spawn_pty, edit, same_place):
    # A frame depends only on the text and the cursor: the rows after the
    # edit, from what the run kept, are those of a run started on the edited
    # text with its cursor at the same place.
    child = first_frame(spawn_pty(f"run(lambda: kin.multiline_edit('> ', {LONG_LINE!r}))"))
    child.send(TO_THE_EDIT + edit + PAST_THE_EDIT)
    child.wait_drawn()
    seen = child.settle().display(), child.cursor()
    child.send(k("ctrl_d"))
    text = child.report()["value"]
    assert text != LONG_LINE

    fresh = first_frame(spawn_pty(f"run(lambda: kin.multiline_edit('> ', {text!r}))"))
    fresh.send(TO_THE_EDIT + same_place + PAST_THE_EDIT)
    fresh.wait_drawn()
    assert seen == (fresh.settle().display(), fresh.cursor())
    fresh.send(k("ctrl_d"))
    assert fresh.report()["value"] == text


def test_a_long_line_with_a_paste_collapsed_in_its_middle_shows_as_drawn_afresh(spawn_pty):
    # No run can start with a collapsed paste, so the same run is the
    # reference: its frame drawn afresh after the window went narrower and
    # came back, with no row start kept from before.
    child = first_frame(spawn_pty(f"run(lambda: kin.multiline_edit('> ', {LONG_LINE!r}))"))
    child.send(TO_THE_EDIT + ESC + "[200~" + "p" * 300 + " " + ESC + "[201~")
    child.wait_for(lambda c: any("words]ww600" in row for row in c.display()),
                   what="the paste under its label")
    child.send(PAST_THE_EDIT)
    child.wait_drawn()
    seen = child.settle().display(), child.cursor()
    mark = child.redraws()
    child.resize(24, 79)
    child.wait_for(lambda c: c.redraws() > mark and (c.display(), c.cursor()) != seen,
                   what="the line laid out at 79 columns")
    child.resize(24, 80)
    child.wait_for(lambda c: (c.display(), c.cursor()) == seen, what="the frame drawn afresh at 80 columns as before")
    child.send(k("ctrl_d"))
    assert "p" * 300 + " ww600" in child.report()["value"]

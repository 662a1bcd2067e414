"""Tab: the word before the cursor completed from a list or a callable."""

import os
import textwrap

import pytest

COMMANDS = ["/help", "/hello", "/history", "/model"]

CALLS = {
    "input": 'kin.multiline_input("> ", completions=WORDS)',
    "edit": 'kin.multiline_edit("> ", "", completions=WORDS)',
    "autoreturn": 'kin.multiline_input_autoreturn("> ", ["never"], completions=WORDS)',
}


def editor(spawn_pty, words=COMMANDS, call="input", setup="", **kwargs):
    child = spawn_pty(f"{textwrap.dedent(setup)}\nWORDS = {words}\nrun(lambda: {CALLS.get(call, call)})", **kwargs)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def rows(child, want, cursor=None):
    """Waits until the top rows are `want`, nothing under them (and the cursor is at `cursor`)."""
    child.wait_for(lambda c: c.display()[:len(want) + 1] == (want + [""])[:c.rows] and
                   (cursor is None or c.cursor() == cursor), what=f"rows {want} with the cursor at {cursor}")


def selected(child):
    """The rows shown in reverse video: the menu's selected candidate."""
    return [child.display()[y] for y in range(child.rows) if child.screen.buffer[y][0].reverse]


@pytest.mark.parametrize("call", CALLS)
def test_one_candidate_a_common_head_and_the_menu(spawn_pty, call):
    child = editor(spawn_pty, repr(COMMANDS), call)
    child.send("use /m")
    child.key("tab")  # one candidate: at once
    rows(child, ["> use /model"], (12, 0))
    child.send(" /h")
    child.key("tab")  # several, no longer head: the menu, the word as typed
    rows(child, ["> use /model /h", "  /help", "  /hello", "  /history"], (15, 0))
    assert selected(child) == []
    child.key("tab")
    rows(child, ["> use /model /help", "> /help", "  /hello", "  /history"], (18, 0))
    assert selected(child) == ["> /help"]
    child.key("down")
    rows(child, ["> use /model /hello", "  /help", "> /hello", "  /history"], (19, 0))
    child.key("shift_tab", "up")  # back, and round to the last
    rows(child, ["> use /model /history", "  /help", "  /hello", "> /history"], (21, 0))
    child.key("enter")  # accepted, not submitted
    rows(child, ["> use /model /history"], (21, 0))
    child.key("ctrl_d")
    assert child.report() == {"value": "use /model /history", "attrs_restored": True}


def test_the_common_head_and_the_menu_in_one_tab_and_a_second_enter_submits(spawn_pty):
    child = editor(spawn_pty, repr(COMMANDS))
    child.send("/he")
    child.key("tab")  # the head they share, and the menu at once
    rows(child, ["> /hel", "  /help", "  /hello"], (6, 0))
    assert selected(child) == []
    child.key("tab")  # the second Tab puts the first in
    rows(child, ["> /help", "> /help", "  /hello"], (7, 0))
    child.key("tab")
    rows(child, ["> /hello", "  /help", "> /hello"], (8, 0))
    child.key("enter")
    rows(child, ["> /hello"], (8, 0))
    assert not child.has_reported(within=0.3)
    child.key("enter")
    assert child.report()["value"] == "/hello"


@pytest.mark.parametrize("key", ["esc", "ctrl_g"])
def test_esc_closes_the_menu_and_puts_back_the_word(spawn_pty, key):
    child = editor(spawn_pty, repr(COMMANDS))
    child.send("/h tail")
    child.key("ctrl_left", "left")  # the cursor after "/h", before " tail"
    child.key("tab")
    child.key("tab", "tab")
    rows(child, ["> /hello tail", "  /help", "> /hello", "  /history"], (8, 0))
    child.key(key)
    rows(child, ["> /h tail"], (4, 0))
    child.key("undo")  # the menu left no step: undo takes back the typing
    rows(child, [">"], (2, 0))
    child.key("enter")
    assert child.report()["value"] == ""


def test_typing_keeps_the_selection_and_the_next_tab_asks_again(spawn_pty):
    child = editor(spawn_pty, repr(["/help", "/hello", "/history", "/helpers"]))
    child.send("/h")
    child.key("tab")
    rows(child, ["> /h", "  /help", "  /hello", "  /history", "  /helpers"])
    child.send("e")  # narrowing: the menu closes on the text typed
    rows(child, ["> /he"], (5, 0))
    child.key("tab")
    rows(child, ["> /hel", "  /help", "  /hello", "  /helpers"], (6, 0))
    child.key("tab")
    rows(child, ["> /help", "> /help", "  /hello", "  /helpers"], (7, 0))
    child.send("e")  # the selection stays, typing goes on after it
    rows(child, ["> /helpe"], (8, 0))
    child.key("tab")  # one candidate now
    rows(child, ["> /helpers"], (10, 0))
    child.key("undo")  # the completion was one step
    rows(child, ["> /helpe"], (8, 0))
    child.key("ctrl_d")
    assert child.report()["value"] == "/helpe"


def test_a_callable_gets_the_text_and_the_cursor_and_its_words_replace_the_word(spawn_pty):
    setup = """
        calls = []
        def complete(text, cursor):
            calls.append([text, cursor])
            word = text[:cursor].split(" ")[-1]
            return (w for w in ["@файл.txt", "@файл.md", "@other"] if w.startswith(word))
    """
    child = editor(spawn_pty, "complete", call='kin.multiline_input("> ", completions=WORDS)', setup=setup)
    child.send("привет @ф end")
    child.key("ctrl_left", "left")
    child.key("tab")
    rows(child, ["> привет @файл. end", "  @файл.txt", "  @файл.md"], (15, 0))
    child.key("tab")
    rows(child, ["> привет @файл.txt end", "> @файл.txt", "  @файл.md"], (18, 0))
    child.key("enter", "ctrl_d")
    assert child.report() == {"value": "привет @файл.txt end", "attrs_restored": True}


def test_a_callable_is_called_with_python_indices(spawn_pty):
    child = spawn_pty("""
        def complete(text, cursor):
            report(call=[text, cursor])
            return []
        run(lambda: kin.multiline_input("> ", completions=complete))
    """)
    child.wait_for(lambda c: c.display()[0] == ">", what="the first frame")
    child.send("é🙂 x")
    child.key("left", "tab")
    assert child.report() == {"call": ["é🙂 x", 3]}
    child.key("end", "tab")
    assert child.report() == {"call": ["é🙂 x", 4]}
    child.key("enter")
    assert child.report()["value"] == "é🙂 x"


def test_a_menu_taller_than_the_window_scrolls_with_the_selection(spawn_pty):
    words = [f"word{k:02}" for k in range(30)]
    child = editor(spawn_pty, repr(words), rows=8, cols=40)
    child.send("w")
    child.key("tab")  # seven rows for the menu, one for the text
    rows(child, ["> word", *[f"  word{k:02}" for k in range(7)]], (6, 0))
    child.key("up")  # round to the last: the menu scrolls to it
    rows(child, ["> word29", *[f"  word{k:02}" for k in range(23, 29)], "> word29"], (8, 0))
    assert selected(child) == ["> word29"]
    child.key("tab")  # round to the first
    rows(child, ["> word00", "> word00", *[f"  word{k:02}" for k in range(1, 7)]], (8, 0))
    child.key(*["down"] * 9)
    rows(child, ["> word09", *[f"  word{k:02}" for k in range(3, 9)], "> word09"], (8, 0))
    child.key("enter")
    rows(child, ["> word09"], (8, 0))
    child.key("enter")
    assert child.report()["value"] == "word09"


def test_a_resize_with_the_menu_open_draws_it_at_the_new_size(spawn_pty):
    child = editor(spawn_pty, repr(COMMANDS), rows=12, cols=60)
    child.send("a text that is long enough to wrap at twenty /h")
    child.key("tab", "tab")
    rows(child, ["> a text that is long enough to wrap at twenty /help", "> /help", "  /hello", "  /history"])
    child.resize(4, 20)
    child.wait_for(lambda c: c.display() == ["at twenty /help", "> /help", "  /hello", "  /history"],
                   what="the cursor's row and the menu in four rows")
    child.resize(12, 30)
    rows(child, ["> a text that is long enough", "to wrap at twenty /help", "> /help", "  /hello", "  /history"])
    child.key("tab")
    rows(child, ["> a text that is long enough", "to wrap at twenty /hello", "  /help", "> /hello", "  /history"])
    child.key("enter", "enter")
    assert child.report()["value"] == "a text that is long enough to wrap at twenty /hello"


@pytest.mark.parametrize("how", ["ctrl_c", "timeout", "raise"])
def test_every_way_out_leaves_no_menu_and_the_terminal_as_it_was(spawn_pty, how):
    setup = """
        def complete(text, cursor):
            if text.endswith("boom"):
                raise ValueError("no completions today")
            return [w for w in ("/help", "/hello") if w.startswith(text[:cursor])]
    """
    timeout = 3000 if how == "timeout" else 0
    child = spawn_pty(f"""{setup}
        print("before")
        run(lambda: kin.multiline_input("> ", {timeout}, completions=complete))
        print("after")
    """)
    child.wait_for(lambda c: c.display()[1] == ">", what="the first frame")
    if how == "raise":
        child.send("boom")
        rows(child, ["before", "> boom"])
        child.key("tab")
        want_report = {"error": "ValueError", "message": "no completions today", "attrs_restored": True}
        want_rows = ["before", "> boom", "after", ""]
    else:
        child.send("/h")
        child.key("tab")
        rows(child, ["before", "> /hel", "  /help", "  /hello"])
        child.key("tab")
        rows(child, ["before", "> /help", "> /help", "  /hello"])
        if how == "ctrl_c":
            child.key("ctrl_c")
            want_report = {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
        else:
            want_report = {"value": "KOVA_TIMEOUT_ERROR", "attrs_restored": True}
        want_rows = ["before", "> /help", "after", ""]
    assert child.report(timeout=20) == want_report
    child.wait_for("after")
    assert child.display()[:4] == want_rows


@pytest.mark.parametrize("words, typed, want", [
    ("None", "a\tb", "ab"),  # Tab does what it did before: nothing
    ("[]", "/h\t", "/h"),
    ("lambda text, cursor: None", "/h\t", "/h"),  # no candidates
], ids=["none", "empty-list", "callable-none"])
def test_without_candidates_tab_does_nothing(spawn_pty, words, typed, want):
    child = editor(spawn_pty, words)
    child.send(typed)
    rows(child, ["> " + want])
    child.key("enter")
    assert child.report()["value"] == want


def test_a_callables_words_that_cannot_be_text_are_left_out(spawn_pty):
    # the file names of a folder, one of them not UTF-8 (as os.listdir gives it)
    child = editor(spawn_pty, 'lambda text, cursor: ["caf\\udce9.txt", b"cab\\xff", "cab.txt", b"cafe.md"]')
    child.send("ca")
    child.key("tab")
    rows(child, ["> ca", "  cab.txt", "  cafe.md"])
    child.key("tab")
    rows(child, ["> cab.txt", "> cab.txt", "  cafe.md"])
    child.key("enter", "enter")
    assert child.report() == {"value": "cab.txt", "attrs_restored": True}


def test_a_callable_that_returns_no_words_fails_the_call(spawn_pty):
    child = editor(spawn_pty, "lambda text, cursor: 'one text'")
    child.key("tab")
    assert child.report() == {"error": "TypeError", "message": "completions results must be an iterable of str, not a"
                              " single text", "attrs_restored": True}


def test_a_candidate_that_is_an_option_returns_once_the_menu_closes_on_it(spawn_pty):
    child = editor(spawn_pty, repr(["yes", "yesterday"]), 'kin.multiline_input_autoreturn("> ", ["yes"], completions=WORDS)')
    child.send("y")
    child.key("tab")
    rows(child, ["> yes", "  yes", "  yesterday"])  # the common head, an option, with the menu open: only tried
    assert not child.has_reported(within=0.3)
    child.key("enter")
    assert child.report()["value"] == "yes"


def test_a_candidate_tried_in_the_menu_is_not_chosen(spawn_pty):
    child = editor(spawn_pty, repr(["no", "nope"]), 'kin.multiline_input_autoreturn("> ", ["nope"], completions=WORDS)')
    child.send("n")
    child.key("tab")
    rows(child, ["> no", "  no", "  nope"])
    child.key("tab", "tab")  # "nope" stands in the text: tried, not chosen
    rows(child, ["> nope", "  no", "> nope"])
    assert not child.has_reported(within=0.3)
    child.key("enter")  # chosen
    assert child.report()["value"] == "nope"


def test_the_menu_closed_and_the_call_ended_by_one_burst(spawn_pty):
    child = editor(spawn_pty, repr(COMMANDS))
    child.send("/h")
    child.key("tab", "tab")
    rows(child, ["> /help", "> /help", "  /hello", "  /history"])
    child.send("\r\x04", wait=False)  # Enter closes the menu, Ctrl+D submits: in one read
    assert child.report() == {"value": "/help", "attrs_restored": True}
    child.wait_for(lambda c: c.display()[:2] == ["> /help", ""], what="the menu drawn away")


def test_a_narrow_window_shows_each_candidate_within_it_and_by_its_end(spawn_pty):
    # five long candidates that share their head: at 20 columns each shows its
    # end after an ellipsis, and each row fits, so nothing wraps
    head = "averyveryverylongcommonheadofthemall_"
    words = [head + end for end in ("one", "two", "six", "ten", "zed")]
    child = editor(spawn_pty, repr(words), rows=12, cols=20)
    child.send("a")
    child.key("tab")  # the common head, and the menu
    menu = ["  \u2026" + word[-17:] for word in words]
    child.wait_for(lambda c: c.display()[2:8] == menu + [""], what=f"the menu {menu}")
    child.key("tab", "tab")  # the candidate in the text takes three rows now
    chosen = [menu[0], "> \u2026" + words[1][-17:], *menu[2:]]
    child.wait_for(lambda c: c.display()[3:9] == chosen + [""], what=f"the menu {chosen}")
    assert selected(child) == [chosen[1]]
    child.key("enter")
    child.wait_for(lambda c: c.display()[3:] == [""] * 9, what="the menu closed")
    child.key("enter")
    assert child.report()["value"] == words[1]


@pytest.mark.parametrize("cols", [2, 3])
def test_a_window_of_two_or_three_columns_keeps_each_menu_row_in_one(spawn_pty, cols):
    # the mark gives way to the candidate's last column: one row each
    child = editor(spawn_pty, repr(["xone", "xtwo", "xsix"]), rows=12, cols=cols)
    child.send("x")
    child.key("tab")
    pad = " " * (cols - 1)
    text_rows = 2 if cols == 2 else 1  # "> " fills a row of two columns
    menu = [pad + "e", pad + "o", pad + "x"]
    child.wait_for(lambda c: c.display()[text_rows:text_rows + 4] == menu + [""], what=f"the menu {menu}")
    child.key("tab", "tab")
    child.wait_for(lambda c: selected(c) == [">" + pad[1:] + "o"], what="the second selected")
    child.key("esc")
    child.wait_for(lambda c: c.display()[text_rows:] == [""] * (12 - text_rows), what="the menu closed")
    child.key("enter")
    assert child.report()["value"] == "x"


DESCRIBED = [("/help", "show the keys"), ("/hello", "say hello"), "/quit", ("/model", "pick a model")]


@pytest.mark.parametrize("words", [repr(DESCRIBED), f"lambda text, cursor: {DESCRIBED!r}"], ids=["list", "callable"])
def test_descriptions_stand_dimmed_beside_the_candidates_and_are_never_inserted(spawn_pty, words):
    child = editor(spawn_pty, words)
    child.send("/")
    child.key("tab")
    rows(child, ["> /", "  /help   show the keys", "  /hello  say hello", "  /quit", "  /model  pick a model"], (3, 0))
    assert b"\x1b[2mshow the keys\x1b[22m" in child.raw
    child.key("tab", "tab")
    rows(child, ["> /hello", "  /help   show the keys", "> /hello  say hello", "  /quit", "  /model  pick a model"],
         (8, 0))
    assert selected(child) == ["> /hello  say hello"]
    child.key("enter", "ctrl_d")
    assert child.report() == {"value": "/hello", "attrs_restored": True}


def test_descriptions_are_cut_to_a_narrow_window(spawn_pty):
    child = editor(spawn_pty, repr(DESCRIBED), rows=10, cols=20)
    child.send("/")
    child.key("tab")
    rows(child, ["> /", "  /help   show the", "  /hello  say hello", "  /quit", "  /model  pick a"])
    child.resize(10, 9)  # no room beside the candidates: none shown
    rows(child, ["> /", "  /help", "  /hello", "  /quit", "  /model"])
    child.key("esc")
    rows(child, ["> /"])
    child.key("enter")
    assert child.report()["value"] == "/"


@pytest.mark.parametrize("match, typed, menu", [
    ("substring", "model", ["models", "/model", "src/model.py"]),
    ("fuzzy", "mdl", ["/mdl", "models", "/model", "src/model.py"]),
    ("fuzzy", "MDL", []),  # a capital: the case counts
])
def test_a_list_matched_by_part_or_letters_shows_the_best_first(spawn_pty, match, typed, menu):
    words = ["src/model.py", "/model", "docs/mode.md", "models", "/mdl"]
    child = editor(spawn_pty, repr(words), f'kin.multiline_input("> ", completions=WORDS, completion_match="{match}")')
    child.send("use " + typed)
    child.key("tab")  # no head they share: the menu, nothing selected
    rows(child, ["> use " + typed, *["  " + w for w in menu]])
    if menu:
        child.key("tab")
        rows(child, ["> use " + menu[0], "> " + menu[0], *["  " + w for w in menu[1:]]])
    child.key("enter", "enter")
    assert child.report()["value"] == "use " + (menu[0] if menu else typed)


# -- a completer off the key path ---------------------------------------------------------

@pytest.fixture
def gate():
    """A pipe the child's completer reads a byte from before it answers: the
    test says when each call returns."""
    r, w = os.pipe()
    yield r, w
    for fd in (r, w):
        try:
            os.close(fd)
        except OSError:
            pass


GATED = textwrap.dedent("""
    import threading
    GATE = int(os.environ["GATE"])
    def complete(text, cursor):
        report(asked=[text, cursor])
        threading.Thread(target=kin.print_above, args=(f"printed while asked about {text}\\n",)).start()
        os.read(GATE, 1)
        return ["/help", "/hello"]
""")


def gated(spawn_pty, gate, call, **kwargs):
    r, _ = gate
    child = spawn_pty(GATED + f"\nrun(lambda: {call})\n", env={"GATE": str(r)}, pass_fds=(r,), **kwargs)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def test_typing_a_thread_and_a_resize_go_on_while_the_completer_works(spawn_pty, gate):
    child = gated(spawn_pty, gate, 'kin.multiline_input("> ", completions=complete)')
    child.send("/h")
    child.key("tab")
    assert child.report() == {"asked": ["/h", 2]}
    rows(child, ["printed while asked about /h", "> /h"])
    child.send("ey")  # the answer, when it comes, is for another text: dropped
    rows(child, ["printed while asked about /h", "> /hey"], (6, 1))
    child.resize(12, 40)
    child.key("backspace", "backspace", "tab")  # asked again, about "/h": waits for the call in progress
    rows(child, ["printed while asked about /h", "> /h"], (4, 1))
    os.write(gate[1], b"xx")  # both calls return; the first one's answer is for this very text
    assert child.report() == {"asked": ["/h", 2]}
    printed = ["printed while asked about /h"] * 2
    rows(child, [*printed, "> /hel", "  /help", "  /hello"], (6, 2))
    child.key("tab", "enter", "enter")
    assert child.report() == {"value": "/help", "attrs_restored": True}


@pytest.mark.parametrize("key", ["esc", "ctrl_c"])
def test_esc_and_ctrl_c_do_not_wait_for_a_completer_that_never_returns(spawn_pty, gate, key):
    child = gated(spawn_pty, gate, 'kin.multiline_input("> ", completions=complete)')
    child.send("/h")
    child.key("tab")
    assert child.report() == {"asked": ["/h", 2]}
    child.key(key)
    if key == "ctrl_c":
        assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
    else:
        child.send("x")  # Esc dropped the ask: typing goes on, no menu ever comes
        child.key("enter")
        assert child.report() == {"value": "/hx", "attrs_restored": True}
    # the call is still in progress; the program ends all the same
    assert child.wait_exit() == 0


def test_a_completer_that_sleeps_two_seconds_holds_up_neither_typing_nor_a_thread_nor_ctrl_c(spawn_pty):
    child = spawn_pty("""
        import threading, time
        def complete(text, cursor):
            threading.Thread(target=kin.print_above, args=("a thread prints meanwhile\\n",)).start()
            time.sleep(2)
            report(returned=text)
            return ["/help", "/hello"]
        run(lambda: kin.multiline_input("> ", completions=complete))
        time.sleep(4)  # the program lives on while the call still sleeps
    """)
    child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")
    child.send("/h")
    child.key("tab")
    rows(child, ["a thread prints meanwhile", "> /h"])
    child.send("ab")
    rows(child, ["a thread prints meanwhile", "> /hab"], (6, 1))
    child.key("ctrl_c")
    # the run ends first; the completer returns later, into nothing
    assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
    assert child.report() == {"returned": "/h"}
    assert child.wait_exit() == 0


def test_a_completer_still_working_after_its_run_leaves_the_next_run_alone(spawn_pty, gate):
    child = spawn_pty(GATED + textwrap.dedent("""
        try:
            kin.multiline_input("> ", completions=complete)
        except KeyboardInterrupt:
            pass
        print("after")
        run(kin.multiline_input, "again> ", completions=complete)
    """), env={"GATE": str(gate[0])}, pass_fds=(gate[0],))
    child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")
    child.send("/h")
    child.key("tab")
    assert child.report() == {"asked": ["/h", 2]}
    child.key("ctrl_c")
    child.wait_for(lambda c: any(row.startswith("again>") for row in c.display()), what="the second run")
    child.send("/he")
    child.key("tab")
    assert child.report() == {"asked": ["/he", 3]}
    # the two calls in progress, the first run's and this one's, take a byte each, in either order: the
    # first run's answer goes nowhere
    child.wait_for(lambda c: "printed while asked about /he" in c.display(), what="the second call's thread")
    os.write(gate[1], b"xx")
    child.wait_for(lambda c: "again> /hel" in c.display(), what="the second run's answer")
    child.key("enter", "enter")
    assert child.report() == {"value": "/hel", "attrs_restored": True}
    assert child.wait_exit() == 0


# -- the menu while typing ------------------------------------------------------------------

def test_the_menu_opens_while_typing_with_nothing_selected_and_enter_submits_as_typed(spawn_pty):
    child = editor(spawn_pty, repr(DESCRIBED), 'kin.multiline_input("> ", completions=WORDS, complete_while_typing=True)')
    child.send("/h")
    rows(child, ["> /h", "  /help   show the keys", "  /hello  say hello"], (4, 0))
    assert selected(child) == []
    child.send("el")  # each key asks again
    rows(child, ["> /hel", "  /help   show the keys", "  /hello  say hello"], (6, 0))
    child.send("p")  # the word as typed, alone, offers nothing
    rows(child, ["> /help"], (7, 0))
    child.key("backspace")
    rows(child, ["> /hel", "  /help   show the keys", "  /hello  say hello"], (6, 0))
    child.key("enter")
    assert child.report() == {"value": "/hel", "attrs_restored": True}


@pytest.mark.parametrize("key", ["tab", "down"])
def test_tab_or_down_selects_in_the_menu_while_typing(spawn_pty, key):
    child = editor(spawn_pty, repr(COMMANDS), 'kin.multiline_edit("> ", "", completions=WORDS, complete_while_typing=True)')
    child.send("say /h")
    rows(child, ["> say /h", "  /help", "  /hello", "  /history"], (8, 0))
    child.key(key)
    rows(child, ["> say /help", "> /help", "  /hello", "  /history"], (11, 0))
    child.key(key)
    rows(child, ["> say /hello", "  /help", "> /hello", "  /history"], (12, 0))
    child.key("enter")  # keeps it; the menu closes and the text stays
    rows(child, ["> say /hello"], (12, 0))
    child.send(" ")  # after a blank: no word, no menu
    rows(child, ["> say /hello"], (13, 0))
    child.key("ctrl_d")
    assert child.report() == {"value": "say /hello ", "attrs_restored": True}


def test_a_slow_completer_while_typing_is_asked_only_about_the_latest_text(spawn_pty, gate):
    child = gated(spawn_pty, gate, 'kin.multiline_input("> ", completions=complete, complete_while_typing=True)')
    child.send("/")
    assert child.report() == {"asked": ["/", 1]}
    child.send("hel")  # drawn while the first call is in progress
    rows(child, ["printed while asked about /", "> /hel"], (6, 1))
    os.write(gate[1], b"xx")  # the answer about "/" is dropped; then only "/hel" is asked
    assert child.report() == {"asked": ["/hel", 4]}
    rows(child, ["printed while asked about /", "printed while asked about /hel", "> /hel", "  /help", "  /hello"])
    child.key("enter")
    assert child.report() == {"value": "/hel", "attrs_restored": True}


def test_a_call_in_progress_as_the_program_ends_lets_it_end_cleanly(spawn_pty):
    # typed in one go: the run is over, and the program ending, while the completer may still work
    child = spawn_pty("""
        import time
        def complete(text, cursor):
            time.sleep(0.01)
            return [w for w in ("/quit", "/copy") if w.startswith(text[:cursor])]
        kin.multiline_input("> ", completions=complete, complete_while_typing=True)
    """)
    child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")
    child.send("/quit\r")
    assert child.wait_exit() == 0
    assert child.stderr_text() == ""

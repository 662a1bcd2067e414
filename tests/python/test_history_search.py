"""Ctrl+R: the earlier entries searched as the query is typed."""

import pytest

from ptyharness import KEYS

CALLS = {
    "input": 'kin.multiline_input("> ", history=HISTORY)',
    "edit": 'kin.multiline_edit("> ", "", history=HISTORY)',
    "autoreturn": 'kin.multiline_input_autoreturn("> ", ["never"], history=HISTORY)',
}

HISTORY = ["git status", "make test", "git push", "git commit -m 'first'", "make build", "git commit -m 'first'"]


def editor(spawn_pty, history=HISTORY, call="input", **kwargs):
    child = spawn_pty(f"HISTORY = {history!r}\nrun(lambda: {CALLS.get(call, call)})", **kwargs)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def rows(child, want, cursor=None):
    """Waits until the top rows are `want`, nothing under them (and the cursor is at `cursor`)."""
    child.wait_for(lambda c: c.display()[:len(want) + 1] == want + [""] and (cursor is None or c.cursor() == cursor),
                   what=f"rows {want} with the cursor at {cursor}")


def highlighted(child, row):
    """The characters of a row shown in the match's bold red."""
    line = child.screen.buffer[row]
    return "".join(line[x].data for x in range(child.cols) if line[x].bold and line[x].fg == "red")


@pytest.mark.parametrize("call", CALLS)
def test_narrowing_stepping_and_accepting(spawn_pty, call):
    child = editor(spawn_pty, call=call)
    child.send("draft")
    child.key("ctrl_r")
    rows(child, ["> draft", "search:"], (7, 0))  # the text as it was until a match
    child.send("git")
    rows(child, ["> git commit -m 'first'", "search: git"], (2, 0))
    assert highlighted(child, 0) == "git"
    child.key("ctrl_r")  # the older entry with the same text is skipped
    rows(child, ["> git push", "search: git"], (2, 0))
    child.key("ctrl_r")
    rows(child, ["> git status", "search: git"], (2, 0))
    child.key("ctrl_r")  # nothing older: failing, the entry stays
    rows(child, ["> git status", "failing search: git"], (2, 0))
    child.key("ctrl_s")  # Ctrl+S reaches the editor: newer again
    rows(child, ["> git push", "search: git"], (2, 0))
    child.send("h")
    rows(child, ["> git push", "failing search: gith"], (2, 0))
    child.key("backspace")  # wider: the entry shown holds it
    rows(child, ["> git push", "search: git"], (2, 0))
    child.key("ctrl_s")
    rows(child, ["> git commit -m 'first'", "search: git"], (2, 0))
    child.send(" c")
    rows(child, ["> git commit -m 'first'", "search: git c"], (2, 0))
    assert highlighted(child, 0) == "git c"
    child.key("enter")  # accepted, not submitted
    rows(child, ["> git commit -m 'first'"], (2, 0))
    child.key("ctrl_d")
    assert child.report() == {"value": "git commit -m 'first'", "attrs_restored": True}


def test_enter_accepts_and_a_second_enter_submits(spawn_pty):
    child = editor(spawn_pty)
    child.key("ctrl_r")
    child.send("test")
    rows(child, ["> make test", "search: test"], (7, 0))
    child.key("enter")
    rows(child, ["> make test"], (7, 0))
    assert not child.has_reported(within=0.3)
    child.key("enter")
    assert child.report() == {"value": "make test", "attrs_restored": True}


@pytest.mark.parametrize("key", ["esc", "ctrl_g"])
def test_esc_and_ctrl_g_leave_the_text_as_before(spawn_pty, key):
    child = editor(spawn_pty)
    child.send("my draft")
    child.key("left", "left")
    child.key("ctrl_r")
    child.send("make")
    rows(child, ["> make build", "search: make"], (2, 0))
    child.key(key)
    rows(child, ["> my draft"], (8, 0))
    child.send("!")
    child.key("ctrl_d")
    assert child.report()["value"] == "my dra!ft"


@pytest.mark.parametrize("key, want, cursor", [
    ("right", "hello world", 9),
    ("left", "hello world", 7),
    ("home", "hello world", 2),
    ("end", "hello world", 13),
    ("delete", "hello orld", 8),
    ("ctrl_w", "world", 2),
    ("undo", "draft", 7),  # an editing key acts after the accept: undo takes the accept back
])
def test_other_keys_accept_then_act(spawn_pty, key, want, cursor):
    child = editor(spawn_pty, ["hello world", "other"])
    child.send("draft")
    child.key("ctrl_r")
    child.send("wor")
    rows(child, ["> hello world", "search: wor"], (8, 0))
    child.send(KEYS.get(key, key))
    rows(child, ["> " + want], (cursor, 0))
    child.key("ctrl_d")
    assert child.report()["value"] == want


def test_undo_after_an_accepted_search_brings_back_the_draft(spawn_pty):
    child = editor(spawn_pty)
    child.send("first line")
    child.key("ctrl_n")
    child.send("second")
    child.key("left")
    child.key("ctrl_r")
    child.send("push")
    child.key("enter")
    rows(child, ["> git push"], (6, 0))
    child.key("up")  # stepping goes on from the entry accepted
    rows(child, ["> make test"], (11, 0))
    child.key("undo")
    rows(child, ["> git push"])
    child.key("undo")
    rows(child, ["> first line", "second"], (5, 1))
    child.key("ctrl_d")
    assert child.report()["value"] == "first line\nsecond"


def test_multi_line_and_non_ascii_entries(spawn_pty):
    history = ["первая строка\nвторая строка\nтретья", "Ünïcödé first\nsecond line", "plain"]
    child = editor(spawn_pty, history)
    child.key("ctrl_r")
    child.send("вто")  # in the middle of an entry of three lines, searched whole
    rows(child, ["> первая строка", "вторая строка", "третья", "search: вто"], (0, 1))
    assert highlighted(child, 1) == "вто"
    child.key("backspace", "backspace", "backspace")
    child.send("ünï")  # lower case: either case
    rows(child, ["> Ünïcödé first", "second line", "search: ünï"], (2, 0))
    assert highlighted(child, 0) == "Ünï"
    child.key("backspace", "backspace", "backspace")  # an empty query: the text as it was
    rows(child, [">", "search:"], (2, 0))
    child.send("Sec")  # a capital: as typed
    rows(child, [">", "failing search: Sec"], (2, 0))
    child.key("backspace", "backspace", "backspace")
    child.send("sec")
    rows(child, ["> Ünïcödé first", "second line", "search: sec"], (0, 1))
    child.key("end")
    rows(child, ["> Ünïcödé first", "second line"], (11, 1))
    child.key("ctrl_d")
    assert child.report()["value"] == "Ünïcödé first\nsecond line"


def test_no_match_at_all_shows_the_query_failing_over_the_text(spawn_pty):
    child = editor(spawn_pty)
    child.send("keep")
    child.key("ctrl_r")
    child.send("zz")
    rows(child, ["> keep", "failing search: zz"], (6, 0))
    child.key("enter")  # nothing to accept: the text stays
    rows(child, ["> keep"], (6, 0))
    child.key("enter")
    assert child.report()["value"] == "keep"


def test_ctrl_c_in_a_search_interrupts_and_leaves_no_search_line(spawn_pty):
    child = spawn_pty(f"""
        print("before")
        run(lambda: kin.multiline_input("> ", history={HISTORY!r}))
        print("after")
    """)
    child.wait_for(lambda c: c.display()[1] == ">", what="the first frame")
    child.send("draft")
    child.key("ctrl_r")
    child.send("git")
    rows(child, ["before", "> git commit -m 'first'", "search: git"])
    child.key("ctrl_c")
    assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}
    child.wait_for("after")
    assert child.display()[:4] == ["before", "> draft", "after", ""]


def test_the_idle_time_out_ends_a_search_with_the_line_gone(spawn_pty):
    child = spawn_pty(f"""
        run(lambda: kin.multiline_input("> ", 1500, history={HISTORY!r}))
        print("after")
    """)
    child.wait_for(lambda c: c.display()[0] == ">", what="the first frame")
    child.key("ctrl_r")
    child.send("make")
    rows(child, ["> make build", "search: make"])
    assert child.report(timeout=20) == {"value": "KOVA_TIMEOUT_ERROR", "attrs_restored": True}
    child.wait_for("after")
    assert child.display()[:3] == [">", "after", ""]


@pytest.mark.parametrize("history", [None, []], ids=["none", "empty"])
def test_without_history_ctrl_r_does_nothing(spawn_pty, history):
    child = editor(spawn_pty, history)
    child.key("ctrl_r")
    child.send("abc")
    child.key("ctrl_s")
    rows(child, ["> abc"], (5, 0))
    child.key("enter")
    assert child.report()["value"] == "abc"


def test_a_resize_keeps_the_search_line_under_the_text(spawn_pty):
    child = editor(spawn_pty, ["a long entry " * 8], rows=10, cols=60)
    child.key("ctrl_r")
    child.send("entry")
    child.wait_for(lambda c: c.display()[2] == "search: entry", what="the search line under two rows")
    child.resize(10, 30)
    child.wait_for(lambda c: c.display()[:5] == ["> a long entry a long entry a", "long entry a long entry a",
                                                 "long entry a long entry a", "long entry a long entry",
                                                 "search: entry"],
                   what="the entry and the search line at 30 columns")
    child.key("esc")
    child.wait_for(lambda c: c.display()[:2] == [">", ""], what="the text as before")
    child.key("enter")
    assert child.report()["value"] == ""


def test_the_search_accepted_and_the_call_ended_by_one_burst(spawn_pty):
    child = editor(spawn_pty)
    child.key("ctrl_r")
    child.send("push")
    rows(child, ["> git push", "search: push"])
    child.send("\r\x04", wait=False)  # Enter accepts, Ctrl+D submits: in one read
    assert child.report() == {"value": "git push", "attrs_restored": True}
    child.wait_for(lambda c: c.display()[:2] == ["> git push", ""], what="the search line drawn away")

"""Earlier entries recalled with Up, Down, Page Up and Page Down."""

import pytest

from ptyharness import ESC, KEYS

CALLS = {
    "input": 'kin.multiline_input("> ", history=HISTORY)',
    "edit": 'kin.multiline_edit("> ", "", history=HISTORY)',
    "autoreturn": 'kin.multiline_input_autoreturn("> ", ["never"], history=HISTORY)',
}


def editor(spawn_pty, history, call="input", **kwargs):
    child = spawn_pty(f"HISTORY = {history!r}\nrun(lambda: {CALLS.get(call, call)})", **kwargs)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def rows(child, want, cursor=None):
    """Waits until the top rows are `want` (and the cursor is at `cursor`)."""
    child.wait_for(lambda c: c.display()[:len(want) + 1] == want + [""] and (cursor is None or c.cursor() == cursor),
                   what=f"rows {want} with the cursor at {cursor}")


@pytest.mark.parametrize("call", CALLS)
def test_stepping_through_multi_line_entries_and_back_to_the_draft(spawn_pty, call):
    child = editor(spawn_pty, ["first\nentry", "second\nentry\nthree"], call, cols=120)
    pasted = "".join(f"pasted line {i}\n" for i in range(20))
    child.send("ab")
    child.send(ESC + "[200~" + pasted + ESC + "[201~", wait=False)
    child.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the collapsed paste")
    child.send("c")
    child.wait_for(lambda c: c.display()[0].startswith("> ab[pasted line 0") and c.display()[0].endswith("c"),
                   what="the draft with its collapsed paste")
    draft_row = child.display()[0]
    child.key("left", "left")  # the cursor before the paste: not at the start, Up only moves
    child.key("up")
    rows(child, [draft_row], (2, 0))
    child.key("up")
    rows(child, ["> second", "entry", "three"], (5, 2))
    # stepping on: Up from the last line of the entry recalls the older one
    child.key("up")
    rows(child, ["> first", "entry"], (5, 1))
    child.key("down")
    rows(child, ["> second", "entry", "three"], (5, 2))
    child.key("down")
    rows(child, [draft_row], (2, 0))  # the draft as it was left, its cursor at the start
    child.key("ctrl_d")
    assert child.report() == {"value": "ab" + pasted + "c", "attrs_restored": True}


def test_page_keys_skip_repeats_and_keep_edits_until_submitted(spawn_pty):
    child = editor(spawn_pty, ["one", "two", "two", "two"])
    child.send("tw")
    child.key("left")  # Page Up steps from anywhere
    child.key("page_up")
    rows(child, ["> two"], (5, 0))
    child.key("page_up")
    rows(child, ["> one"], (5, 0))  # the repeated "two" took one step
    child.send("!")
    child.key("page_down")
    rows(child, ["> two"])
    child.key("page_up")
    rows(child, ["> one!"], (6, 0))  # the edit was kept
    child.key("page_down", "page_down")
    rows(child, ["> tw"], (3, 0))
    child.key("page_up", "page_up")
    rows(child, ["> one!"])
    child.key("enter")
    assert child.report()["value"] == "one!"


def test_down_steps_at_the_end_and_up_at_the_start(spawn_pty):
    child = editor(spawn_pty, ["older\nentry"], 'kin.multiline_edit("> ", "now", history=HISTORY)')
    child.key("up")  # the cursor was at the end: Up first goes to the start
    rows(child, ["> now"], (2, 0))
    child.key("up")
    rows(child, ["> older", "entry"], (5, 1))
    child.key("left", "up")  # not stepping any more: a plain move up the entry
    rows(child, ["> older", "entry"], (6, 0))
    child.key("down")  # a plain move down to the last line
    rows(child, ["> older", "entry"], (4, 1))
    child.key("down")  # to the end of the last line
    rows(child, ["> older", "entry"], (5, 1))
    child.key("down")  # at the end: the draft, as it was left
    rows(child, ["> now"], (2, 0))
    child.key("ctrl_d")
    assert child.report()["value"] == "now"


def test_a_recalled_option_returns_at_once(spawn_pty):
    child = editor(spawn_pty, ["no", "yes", "maybe"], 'kin.multiline_input_autoreturn("> ", ["yes"], history=HISTORY)')
    child.key("up")
    rows(child, ["> maybe"])
    child.key("up")
    assert child.report()["value"] == "yes"


@pytest.mark.parametrize("history", [None, []], ids=["none", "empty"])
def test_without_history_the_keys_only_move(spawn_pty, history):
    child = editor(spawn_pty, history)
    child.send("ab")
    child.key("ctrl_n")
    child.send("cd")
    child.key("page_up", "up", "up", "page_down")
    rows(child, ["> ab", "cd"], (2, 0))
    child.key("down", "down")
    rows(child, ["> ab", "cd"], (2, 1))
    child.key("enter")
    assert child.report()["value"] == "ab\ncd"


def test_iterables_are_read_once(spawn_pty):
    # Each yields its items on the first pass only, as a class whose
    # __iter__ reads a stream does: read twice, it would come back empty.
    child = spawn_pty("""
        class Once:
            def __init__(self, *items):
                self.items = list(items)
            def __iter__(self):
                items, self.items = self.items, []
                return iter(items)
        run(kin.multiline_input_autoreturn, "> ", Once("yes please"), history=Once("earlier"),
            completions=Once("please"))
    """)
    child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")
    child.key("up")
    rows(child, ["> earlier"])
    child.key("down")
    rows(child, [">"])
    child.send("yes pl")
    child.key("tab")
    assert child.report() == {"value": "yes please", "attrs_restored": True}

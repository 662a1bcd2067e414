"""A history kept in a file across calls and processes: history_file=."""

import os
import stat

import pytest

from ptyharness import ESC

# Each child calls the editor `N` times with the file, reporting each value,
# each call on a cleared screen; keys typed ahead of a call wait for it, as at
# a real terminal.
LOOP = """
import warnings
PATH, N, KWARGS = {path!r}, {n!r}, {kwargs}
warnings.simplefilter("always")
for _ in range(N):
    os.write(1, b"\\x1b[H\\x1b[2J")
    with warnings.catch_warnings(record=True) as caught:
        run(lambda: {call})
    report(warnings=[f"{{w.category.__name__}}: {{w.message}}" for w in caught])
"""
CALL = 'kin.multiline_input("> ", history_file=PATH, **KWARGS)'


def looping(spawn_pty, path, n=1, call=CALL, cols=120, **kwargs):
    child = spawn_pty(LOOP.format(path=str(path), n=n, kwargs=kwargs, call=call), cols=cols)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def submitted(child):
    """The value of the call that ended, and the warnings it gave."""
    value = child.report()
    return value, child.report()["warnings"]


def prompt_row(child, want, what=None):
    child.wait_for(lambda c: c.display()[0] == want, what=what or f"the row {want!r}")


def walk_up(child, most):
    """The entries Up shows, newest first, until Up changes nothing (then
    the cursor is at the start of the oldest)."""
    seen = []
    for _ in range(most):
        before = child.display()[0]
        child.key("up")
        # a step, or at the oldest a move to its start: a frame either way
        child.wait_drawn()
        child.settle(quiet=0.05)
        row = child.display()[0]
        if row == before:
            break
        seen.append(row.removeprefix("> "))
    return seen


def file_lines(path):
    return path.read_bytes().split(b"\n")[:-1]


def sent_beside_a_list(spawn_pty, path):
    """A call with the history ["listed"] and the file at path, in which
    Up walks the entries and "sent" is submitted: the entries, the value and
    the warnings."""
    child = looping(spawn_pty, path, call='kin.multiline_input("> ", history=["listed"], history_file=PATH)')
    seen = walk_up(child, 5)
    child.key("ctrl_k")
    child.send("sent\r")
    value, warnings = submitted(child)
    return seen, value["value"], warnings


def test_two_processes_in_turn_and_at_once_then_a_third_finds_every_entry(spawn_pty, tmp_path):
    path = tmp_path / "history"
    a = looping(spawn_pty, path, n=22)
    b = looping(spawn_pty, path, n=21)
    # in turn: a's second call had read the file before b wrote to it
    a.send("a in turn\r")
    assert submitted(a) == ({"value": "a in turn", "attrs_restored": True}, [])
    b.send("b in turn\r")
    assert submitted(b)[0]["value"] == "b in turn"
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    prompt_row(a, ">")
    a.send("a again\r")
    assert submitted(a)[0]["value"] == "a again"
    # a's next call holds what b added between
    prompt_row(a, ">")
    assert walk_up(a, 5) == ["a again", "b in turn", "a in turn"]
    a.key("ctrl_k")
    prompt_row(a, ">")
    # at once: twenty submits each, typed ahead, the two processes appending together
    a.send("".join(f"a {i}\r" for i in range(20)), wait=False)
    b.send("".join(f"b {i}\r" for i in range(20)), wait=False)
    for child, name in ((a, "a"), (b, "b")):
        values = [submitted(child)[0]["value"] for _ in range(20)]
        assert values == [f"{name} {i}" for i in range(20)]
    lines = [line.decode() for line in file_lines(path)]
    assert len(lines) == 43
    assert [x for x in lines if x.startswith("a ")] == ["a in turn", "a again"] + [f"a {i}" for i in range(20)]
    assert [x for x in lines if x.startswith("b ")] == ["b in turn"] + [f"b {i}" for i in range(20)]

    third = looping(spawn_pty, path)
    assert walk_up(third, 50) == lines[::-1]
    third.key("ctrl_k")
    for query, want in (("a in", "a in turn"), ("b 0", "b 0"), ("a 19", "a 19")):
        third.key("ctrl_r")
        third.send(query)
        third.wait_for(lambda c: c.display()[0] == "> " + want and c.display()[1] == "search: " + query,
                       what=f"{want!r} found by Ctrl+R")
        third.key("esc")
        prompt_row(third, ">")


def test_a_collapsed_paste_is_recalled_collapsed_and_returned_whole(spawn_pty, tmp_path):
    path = tmp_path / "history"
    pasted = "".join(f"pasted line {i}\n" for i in range(20))
    whole = "ab" + pasted + "c\nsecond line"
    first = looping(spawn_pty, path)
    first.send("ab")
    first.send(ESC + "[200~" + pasted + ESC + "[201~", wait=False)
    first.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the collapsed paste")
    label = first.display()[0].removeprefix("> ab")
    first.send("c")
    first.key("ctrl_n")
    first.send("second line\r")
    assert submitted(first)[0]["value"] == whole

    for recall in ("up", "page_up", "ctrl_r"):
        later = looping(spawn_pty, path)
        later.key(recall)
        if recall == "ctrl_r":
            later.send("line 7")  # inside the paste: its label stands for the match
        later.wait_for(lambda c: c.display()[:2] == ["> ab" + label + "c", "second line"],
                       what=f"the entry with its label after {recall}")
        if recall == "ctrl_r":
            later.key("enter")
            later.wait_for(lambda c: c.display()[2] == "", what="the search closed")
            # the cursor was put before the paste
            assert later.cursor() == (4, 0)
        # the label is one unit: from the start, three steps right pass a, b and the paste
        later.key("ctrl_up", "right", "right", "right")
        later.wait_for(lambda c: c.cursor() == (4 + len(label), 0), what="the cursor after the label")
        later.key("ctrl_d")
        assert submitted(later)[0]["value"] == whole
    # recalled and sent unchanged, it stays one entry
    assert len(file_lines(path)) == 1


def test_trimmed_at_its_size_keeping_the_newest(spawn_pty, tmp_path):
    path = tmp_path / "history"
    child = looping(spawn_pty, path, n=6, history_size=3)
    child.send("".join(f"entry {i}\r" for i in range(6)), wait=False)
    assert [submitted(child)[0]["value"] for _ in range(6)] == [f"entry {i}" for i in range(6)]
    assert file_lines(path) == [b"entry 3", b"entry 4", b"entry 5"]
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert not [p.name for p in tmp_path.iterdir() if p.name != "history"], "no new file left behind"
    # a reader with a smaller size takes the newest
    later = looping(spawn_pty, path, history_size=2)
    assert walk_up(later, 5) == ["entry 5", "entry 4"]


def test_a_line_that_cannot_be_read_is_skipped(spawn_pty, tmp_path):
    path = tmp_path / "history"
    path.write_bytes(b"good one\n"
                     b"bad \\q escape\n"
                     b"not utf-8 \xff\n"
                     b"multi\\nline\tbad paste\n"
                     b"good \\\\two\n"
                     b"torn by a cras")
    child = looping(spawn_pty, path)
    assert walk_up(child, 10) == ["good \\two", "good one"]
    child.key("ctrl_k")
    child.send("new one\r")
    assert submitted(child) == ({"value": "new one", "attrs_restored": True}, [])
    later = looping(spawn_pty, path)
    assert walk_up(later, 10) == ["new one", "good \\two", "good one"]


def test_nothing_is_added_without_a_submit(spawn_pty, tmp_path):
    path = tmp_path / "history"
    path.write_text("kept\n")
    calls = ('kin.multiline_input("> ", history_file=PATH)',
             'kin.multiline_input("> ", 300, history_file=PATH)',
             'kin.multiline_edit("> ", "draft", history_file=PATH)')
    for call, keys in zip(calls, ("typed\x03", "typed", "\x01")):
        child = looping(spawn_pty, path, call=call)
        child.send(keys, wait=False)
        value = submitted(child)[0]
        assert value.get("value") in ("KOVA_TIMEOUT_ERROR", "EDITING_ABORTED") or value["error"] == "KeyboardInterrupt"
    assert path.read_text() == "kept\n"


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes anywhere")
def test_an_unwritable_file_warns_and_the_call_goes_on(spawn_pty, tmp_path):
    path = tmp_path / "history"
    path.write_text("readable\n")
    path.chmod(0o400)
    seen, value, warnings = sent_beside_a_list(spawn_pty, path)
    assert seen == ["readable", "listed"]
    assert value == "sent"
    assert warnings == [f"RuntimeWarning: history file {path}: open: Permission denied"]


def test_a_path_that_is_no_file_warns_and_the_call_goes_on(spawn_pty, tmp_path):
    missing = tmp_path / "no such dir" / "history"
    seen, value, warnings = sent_beside_a_list(spawn_pty, missing)
    assert seen == ["listed"]
    assert value == "sent"
    assert warnings == [f"RuntimeWarning: history file {missing}: open: No such file or directory"]
    # a directory: it cannot be read, nor written
    seen, value, warnings = sent_beside_a_list(spawn_pty, tmp_path)
    assert seen == ["listed"]
    assert value == "sent"
    assert warnings[0] == f"RuntimeWarning: history file {tmp_path}: not a regular file"
    assert len(warnings) == 2 and warnings[1].startswith(f"RuntimeWarning: history file {tmp_path}: open: ")


def test_appends_at_once_while_the_file_is_trimmed_lose_nothing_newer(spawn_pty, tmp_path):
    path = tmp_path / "history"
    a = looping(spawn_pty, path, n=30, history_size=20)
    b = looping(spawn_pty, path, n=30, history_size=20)
    a.send("".join(f"a {i}\r" for i in range(30)), wait=False)
    b.send("".join(f"b {i}\r" for i in range(30)), wait=False)
    for child in (a, b):
        [submitted(child) for _ in range(30)]
    lines = [line.decode() for line in file_lines(path)]
    assert 20 <= len(lines) <= 22
    # what a trim dropped is the oldest: each process's entries left are its newest, none missing
    for name in ("a", "b"):
        mine = [int(x.split()[1]) for x in lines if x.startswith(name + " ")]
        assert mine == list(range(30 - len(mine), 30)), name


@pytest.mark.parametrize("kwargs, error, message", [
    ({"history_file": "h", "history_size": 0}, ValueError, "history_size must be at least 1"),
    ({"history_file": ""}, ValueError, "history_file must not be empty"),
    # no path the system takes: refused as an argument of the wrong type
    ({"history_file": "a\0b"}, TypeError, "incompatible function arguments"),
    ({"history_file": 3}, TypeError, "incompatible function arguments"),
])
def test_arguments_refused_before_the_terminal_is_touched(kwargs, error, message):
    from _kova_prompt import input as kin
    with pytest.raises(error, match=message):
        kin.multiline_input("> ", **kwargs)


def test_a_match_of_options_and_an_edit_submitted_are_added(spawn_pty, tmp_path):
    path = tmp_path / "history"
    child = looping(spawn_pty, path, call='kin.multiline_input_autoreturn("> ", ["yes"], history_file=PATH)')
    child.send("yes", wait=False)
    assert submitted(child)[0]["value"] == "yes"
    child = looping(spawn_pty, path, call='kin.multiline_edit("> ", "draft", history_file=PATH)')
    child.send("!\x04", wait=False)
    assert submitted(child)[0]["value"] == "draft!"
    assert file_lines(path) == [b"yes", b"draft!"]

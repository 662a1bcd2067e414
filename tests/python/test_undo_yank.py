"""Undo (Ctrl+_) and yank (Ctrl+Y), end to end."""

from ptyharness import ESC, KEYS

PASTED = "".join(f"pasted line {i}\n" for i in range(20))


def editor(spawn_pty, call='kin.multiline_input("> ")', cols=120):
    child = spawn_pty(f"run(lambda: {call})", cols=cols)
    return child.wait_for(lambda c: c.display()[0].startswith(">"), what="the first frame")


def paste(child, text):
    child.send(ESC + "[200~" + text + ESC + "[201~", wait=False)


def shows(child, row, cursor, what):
    child.wait_for(lambda c: c.display()[0] == row.rstrip() and c.display()[1] == "" and c.cursor() == cursor,
                   what=what)


def label_row(child):
    child.wait_for(lambda c: c.display()[0].endswith(" words]"), what="the paste's label")
    return child.display()[0]


def test_undo_steps_back_through_typing_deletions_pastes_and_a_history_step(spawn_pty):
    child = editor(spawn_pty, 'kin.multiline_input("> ", history=["old entry"])')
    child.send("hello world")
    child.key("left", "left")  # a move ends the run of typing
    child.send("X")
    # in one send: a key right after End must wait for End's frame
    child.send(KEYS["end"] + KEYS["ctrl_w"])
    shows(child, "> hello ", (8, 0), "the word deleted")
    paste(child, PASTED)
    with_paste = label_row(child)
    child.key("ctrl_up")
    child.key("up")  # a history step
    shows(child, "> old entry", (11, 0), "the history entry")

    steps = [
        (with_paste, (2, 0), "the draft back, the paste collapsed, the cursor where it was"),
        ("> hello ", (8, 0), "the paste undone"),
        ("> hello worXld", (14, 0), "the deleted word back"),
        ("> hello world", (11, 0), "the X undone, the cursor before it"),
        ("> ", (2, 0), "the typing undone"),
        ("> ", (2, 0), "nothing left to undo"),
    ]
    for row, cursor, what in steps:
        child.key("undo")
        shows(child, row, cursor, what)
    child.send("z" + KEYS["enter"])
    assert child.report() == {"value": "z", "attrs_restored": True}


def test_undo_in_edit_mode_goes_back_to_the_initial_text(spawn_pty):
    child = editor(spawn_pty, 'kin.multiline_edit("> ", "start")')
    child.key("ctrl_u")
    shows(child, "> ", (2, 0), "the line deleted")
    child.key("undo", "undo")
    shows(child, "> start", (7, 0), "the initial text")
    child.key("ctrl_d")
    assert child.report()["value"] == "start"


def test_yank_puts_back_a_killed_line(spawn_pty):
    child = editor(spawn_pty)
    child.send("first line")
    child.key("ctrl_u")
    shows(child, "> ", (2, 0), "the line killed")
    child.send("x")
    child.key("ctrl_y")
    shows(child, "> xfirst line", (13, 0), "the line yanked after x")
    child.send(KEYS["home"] + KEYS["ctrl_k"] + KEYS["ctrl_y"] + KEYS["ctrl_y"])
    shows(child, "> xfirst linexfirst line", (24, 0), "the last kill yanked twice")
    child.key("enter")
    assert child.report()["value"] == "xfirst linexfirst line"


def test_yank_brings_back_a_killed_collapsed_paste_as_one(spawn_pty):
    child = editor(spawn_pty, cols=240)
    child.send("a")
    paste(child, PASTED)
    row = label_row(child)
    label = row[len("> a"):]
    child.key("ctrl_w")
    shows(child, "> a", (3, 0), "the paste killed")
    child.key("ctrl_y", "ctrl_y")
    child.wait_for(lambda c: c.display()[0] == "> a" + label + label, what="two labels")
    # each is one unit again: Ctrl+W takes one whole
    child.key("ctrl_w")
    child.wait_for(lambda c: c.display()[0] == "> a" + label, what="one label left")
    child.key("enter")
    assert child.report()["value"] == "a" + PASTED

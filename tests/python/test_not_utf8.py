"""Bytes that are not UTF-8 never reach the terminal and never enter the text.

A terminal that reads its output as Latin-1 takes 0x80-0x9F for C1 controls
(0x9B is CSI), and a text that is not UTF-8 cannot be returned as a str. So an
initial text or a history entry that is not UTF-8 is refused before the
terminal is touched, and typed or pasted bytes that are not UTF-8 become
U+FFFD, one for each stray byte or character cut short, as Python's
errors="replace" has it.
"""

import pytest

from ptyharness import ESC, KEYS


@pytest.mark.parametrize("call, message", [
    ('kin.multiline_edit("> ", b"A\\x9b2JB", False)', "initial is not valid UTF-8: byte 0x9b at offset 1"),
    ('kin.multiline_edit("> ", bytearray(b"caf\\xe9"))', "initial is not valid UTF-8: byte 0xe9 at offset 3"),
    ('kin.multiline_edit("> ", b"\\xed\\xa0\\x80")', "initial is not valid UTF-8: byte 0xed at offset 0"),
    ('kin.multiline_input("> ", history=["ok", b"\\xc0\\x80"])',
     "history entry 1 is not valid UTF-8: byte 0xc0 at offset 0"),
    ('kin.multiline_input_autoreturn("> ", ["y"], history=[b"ab\\xe2\\x82"])',
     "history entry 0 is not valid UTF-8: byte 0xe2 at offset 2"),
    # what os.listdir gives for a file name that is not UTF-8
    ('kin.multiline_input("> ", history=["ok", "caf\\udce9.txt"])',
     "history entry 1 'caf\\udce9.txt' is not valid UTF-8: lone surrogate U+DCE9 at index 3"),
    ('kin.multiline_input("> ", completions=[b"ab\\xff"])',
     "completions entry 0 is not valid UTF-8: byte 0xff at offset 2"),
    ('kin.multiline_edit("> ", "", completions=iter(["a.txt", "caf\\udce9.txt"]))',
     "completions entry 1 'caf\\udce9.txt' is not valid UTF-8: lone surrogate U+DCE9 at index 3"),
    ('kin.multiline_input("> ", completions=["x" * 100 + "\\ud800"])',
     "completions entry 0 '" + "x" * 56 + "... is not valid UTF-8: lone surrogate U+D800 at index 100"),
    ('kin.multiline_input("> ", completions=[("/ok", "fine"), ("/help", b"caf\\xe9")])',
     "completions entry 1 is not valid UTF-8: byte 0xe9 at offset 3"),
    ('kin.multiline_input("> ", completions=[("/ok", "fine"), ("caf\\udce9", "a file")])',
     "completions entry 1 'caf\\udce9' is not valid UTF-8: lone surrogate U+DCE9 at index 3"),
], ids=["initial-csi", "initial-bytearray-latin1", "initial-surrogate", "history-overlong", "history-cut-short",
        "history-surrogate", "completions-bytes", "completions-surrogate", "completions-long-surrogate",
        "completions-description-bytes", "completions-pair-surrogate"])
def test_a_text_not_utf8_is_refused_before_the_terminal_is_touched(spawn_pty, call, message):
    child = spawn_pty(f"""
        run(lambda: {call})
        os.write(1, b"after")
    """)
    assert child.report() == {"error": "ValueError", "message": message, "attrs_restored": True}
    child.wait_for(lambda c: b"after" in c.raw, what="the line printed after the call")
    # not a byte before it: no bracketed paste switched on, no frame
    assert bytes(child.raw) == b"after"


def typed_then_submitted(spawn_pty, keys, shown):
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: c.raw, what="the first frame")
    child.send(keys)
    child.wait_for(lambda c: c.display()[0] == "> " + shown, what=repr(shown))
    child.send(KEYS["enter"])
    return child, child.report()


@pytest.mark.parametrize("typed", [
    b"A\x9b2JB",             # the 8-bit CSI
    b"caf\xe9 ol\xe9",       # Latin-1
    b"\xc0\x9b[2J",          # an overlong ESC, then what would follow it
    b"\xed\xa0\x80",         # a surrogate
    b"\xf4\x90\x80\x80",     # past U+10FFFF
    b"x\xe2\x82y\xff\x80z",  # a character cut short, stray bytes
], ids=["csi", "latin1", "overlong-esc", "surrogate", "past-max", "cut-short"])
def test_typed_bytes_not_utf8_become_replacement_characters(spawn_pty, typed):
    # U+FFFD is drawn where each part stood, and so returned
    want = typed.decode("utf-8", "replace")
    child, result = typed_then_submitted(spawn_pty, typed, want)
    assert result == {"value": want, "attrs_restored": True}
    # every byte the editor wrote is UTF-8
    assert "\u009b" not in bytes(child.raw).decode("utf-8")


def test_alt_with_a_character_types_it_and_with_a_latin1_byte_a_replacement(spawn_pty):
    _, result = typed_then_submitted(spawn_pty, ESC.encode() + "é".encode() + b"!" + ESC.encode() + b"\xe9",
                                     "é!\ufffd")
    assert result == {"value": "é!\ufffd", "attrs_restored": True}


def test_a_terminal_paste_not_utf8_lands_as_replacement_characters(spawn_pty):
    child = spawn_pty('run(kin.multiline_input, "> ")')
    child.wait_for(lambda c: c.raw, what="the first frame")
    pasted = b"caf\xe9\r\n\x9b" + b"31m" + b"\xe2\x82"
    child.send(ESC.encode() + b"[200~" + pasted + ESC.encode() + b"[201~", wait=False)
    want = "caf\ufffd\n\ufffd31m\ufffd"
    child.wait_for(lambda c: c.display()[:2] == ["> caf\ufffd", "\ufffd31m\ufffd"], what="the paste")
    child.send(KEYS["enter"])
    assert child.report() == {"value": want, "attrs_restored": True}
    bytes(child.raw).decode("utf-8")

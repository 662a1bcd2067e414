"""Input as it arrives on a live terminal: bursts of keys without paste
markers, bytes a terminal sends in another encoding, a descriptor another
program left non-blocking, and two runs at once."""

import time

import pytest

from ptyharness import ESC, KEYS


def k(*names):
    return "".join(KEYS[n] for n in names)


def first_frame(child):
    return child.wait_for(lambda c: c.raw, what="the first frame")


@pytest.mark.parametrize("size", [300, 20_000])
def test_a_burst_is_every_key_in_order_with_few_frames(spawn_pty, size):
    text = "".join(chr(ord("a") + i % 26) for i in range(size))
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")', cols=80))
    before = child.redraws()
    child.send(text + k("ctrl_up") + "X" + k("ctrl_down", "left", "backspace") + "Y" + k("enter"), wait=False)
    out = child.report(timeout=30)
    assert out == {"value": "X" + text[:-2] + "Y" + text[-1], "attrs_restored": True}
    # a frame per key would be thousands; a burst costs one (the terminal may cut it into a few reads)
    assert child.redraws() - before < size // 50


def test_keys_after_a_match_go_to_the_next_run(spawn_pty):
    script = """
        run(kin.multiline_input_autoreturn, "> ", ["yes"])
        run(kin.multiline_input, "> ")
    """
    child = first_frame(spawn_pty(script))
    child.send("yesno" + k("left") + "w" + k("enter"), wait=False)
    assert child.report() == {"value": "yes", "attrs_restored": True}
    assert child.report() == {"value": "nwo", "attrs_restored": True}


def test_ctrl_c_after_a_latin1_byte_interrupts_at_once(spawn_pty):
    # A terminal sending Latin-1: "é" is the byte 0xE9, a UTF-8 lead byte
    # that the keys after it cannot continue.
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")'))
    child.send(b"ab\xe9" + k("ctrl_c").encode(), wait=False)
    assert child.has_reported(within=3.0), "Ctrl+C was taken into a character"
    assert child.report() == {"error": "KeyboardInterrupt", "message": "", "attrs_restored": True}


def test_latin1_text_then_enter_submits(spawn_pty):
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ")'))
    child.send(b"caf\xe9\r", wait=False)
    # the text is not UTF-8: the call raises once the run has ended
    assert child.report()["error"] == "UnicodeDecodeError"


def test_non_blocking_standard_input_is_waited_for(spawn_pty):
    script = """
        os.set_blocking(0, False)
        run(kin.multiline_input, "> ")
        report(blocking=os.get_blocking(0))
    """
    child = first_frame(spawn_pty(script))
    euro = "€".encode()
    child.send(euro[:1], wait=False)
    time.sleep(0.005)
    child.send(euro[1:] + b"x", wait=False)
    child.wait_for(lambda c: "x" in c.display()[0], what="the typed text")
    child.key("enter")
    out = child.report()
    assert out["attrs_restored"] is True
    # split over two reads the character may arrive as two keys on a loaded machine: the bytes are what counts
    assert out["value"] == "€x"
    assert child.report() == {"blocking": False}


def test_a_second_run_while_one_is_active_is_refused(spawn_pty):
    script = """
        import threading, time
        before = termios.tcgetattr(0)
        first = threading.Thread(target=run, args=(kin.multiline_input, "> "))
        first.start()
        while termios.tcgetattr(0) == before:  # the first run's raw mode is on
            time.sleep(0.01)
        try:
            kin.multiline_input("> ")
        except RuntimeError as e:
            report(second=str(e))
        first.join()
        report(restored=termios.tcgetattr(0) == before)
    """
    child = first_frame(spawn_pty(script))
    assert child.report() == {"second": "another editing run is active: one run at a time"}
    child.send("ok" + k("enter"))
    assert child.report() == {"value": "ok", "attrs_restored": True}
    assert child.report() == {"restored": True}

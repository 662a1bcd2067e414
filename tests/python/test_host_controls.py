"""The host's controls of a call, on a real pty: keys= bound to actions and
callables, the placeholder, the status rows (set from another thread) and
their removal at the end, set_prompt, end_call, the draft on Ctrl+C, and the
async forms."""

import os
import signal

import pytest

from ptyharness import ESC, first_frame, k

DIM, UNDIM = ESC + "[2m", ESC + "[22m"


def rows(child):
    return [row.rstrip() for row in child.display()]


def test_the_placeholder_shows_dimmed_until_the_first_character_and_comes_back(spawn_pty):
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ", placeholder="Type a message, / for commands")'))
    child.wait_for(lambda c: "Type a message" in c.display()[0], what="the placeholder")
    assert rows(child)[0] == "> Type a message, / for commands"
    assert child.cursor() == (2, 0), "the cursor stands before the placeholder"
    assert DIM + "Type a message, / for commands" + UNDIM in child.raw.decode()
    child.send("h")
    child.wait_for(lambda c: rows(c)[0] == "> h", what="the placeholder gone with the first character")
    child.send(k("backspace"))
    child.wait_for(lambda c: rows(c)[0] == "> Type a message, / for commands", what="the placeholder back")
    child.send("hi" + k("enter"))
    assert child.report()["value"] == "hi", "never part of the value"
    assert rows(child)[0] == "> hi"


def test_a_placeholder_wider_than_the_row_is_cut_at_its_end(spawn_pty):
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ", placeholder="x" * 50)', cols=20))
    child.wait_for(lambda c: "x" in c.display()[0], what="the placeholder")
    assert rows(child)[:2] == ["> " + "x" * 18, ""]


# A thread of the child sets the status and the prompt, or ends the call,
# when the test tells it through a FIFO (a line per command), as a streaming
# reply would.
FIFO_CONTROLLER = '''
import threading

def control():
    with open(os.environ["KOVA_CONTROL_FIFO"]) as commands:
        for line in commands:
            command, _, arg = line.rstrip("\\n").partition(" ")
            arg = arg.replace("\\\\n", "\\n")
            if command == "status":
                kin.set_status(arg)
            elif command == "prompt":
                kin.set_prompt(arg)
            elif command == "end":
                kin.end_call(arg or None)
            elif command == "print":
                kin.print_above(arg)
            report(done=command)

threading.Thread(target=control, daemon=True).start()
'''


@pytest.fixture
def with_control(spawn_pty, tmp_path):
    fifo = tmp_path / "control"
    os.mkfifo(fifo)
    opened = []

    def start(call, **kwargs):
        child = spawn_pty(FIFO_CONTROLLER + call, env={"KOVA_CONTROL_FIFO": str(fifo)}, **kwargs)
        writer = open(fifo, "w", buffering=1)  # blocks until the child's thread opens its end
        opened.append(writer)

        def control(command, arg=""):
            writer.write(f"{command} {arg}\n")
            assert child.report() == {"done": command}

        return child, control

    yield start
    for w in opened:
        w.close()


def status_shown(with_control, call, status):
    """The controlled call at 30x10, once its first frame shows status on the
    row under the text."""
    child, control = with_control(call, rows=10, cols=30)
    first_frame(child)
    child.wait_for(lambda c: rows(c)[1] == status, what="the status row")
    return child, control


def test_status_rows_below_the_text_change_from_another_thread_and_go_at_the_end(with_control):
    child, control = status_shown(with_control, 'run(kin.multiline_input, "> ", status="ready")', "ready")
    child.send("hello")
    control("status", "\x1b[1m3 tokens\x1b[0m\\nstreaming...")
    child.wait_for(lambda c: rows(c)[1:3] == ["3 tokens", "streaming..."], what="two status rows")
    assert child.screen.buffer[1][0].bold, "its colour sequences kept"
    assert child.cursor() == (7, 0), "the cursor stays in the text"
    control("status", "x" * 40)
    child.wait_for(lambda c: rows(c)[1] == "x" * 30 and rows(c)[2] == "", what="one row cut at the width")
    control("prompt", "$ ")
    child.wait_for(lambda c: rows(c)[0] == "$ hello", what="the new prompt")
    child.send(k("enter"))
    assert child.report()["value"] == "hello"
    child.settle()
    assert rows(child)[:3] == ["$ hello", "", ""], "the transcript keeps the prompt and the text, not the status"
    assert child.cursor()[1] == 1


def test_text_printed_above_goes_over_the_block_and_the_status_stays_under_the_text(with_control):
    child, control = status_shown(with_control, 'run(kin.multiline_input, "> ", status="3 tokens")', "3 tokens")
    child.send("typed")
    control("print", "bot> one\\ntwo ")
    control("status", "5 tokens")
    child.wait_for(lambda c: rows(c)[:4] == ["bot> one", "two", "> typed", "5 tokens"], what="printed above, status below")
    assert child.cursor() == (7, 2)
    child.send(k("enter"))
    assert child.report()["value"] == "typed"
    assert rows(child)[:4] == ["bot> one", "two", "> typed", ""]


def test_the_status_stays_under_an_open_menu_and_goes_with_the_text_at_the_end(spawn_pty):
    child = first_frame(spawn_pty('run(kin.multiline_input, "> ", status="ready", completions=["/help", "/hello"])',
                                  rows=10, cols=30))
    child.send("/h" + k("tab"))
    child.wait_for(lambda c: rows(c)[:4] == ["> /hel", "  /help", "  /hello", "ready"], what="the menu over the status")
    child.send(k("tab"))
    child.wait_for(lambda c: rows(c)[:4] == ["> /help", "> /help", "  /hello", "ready"], what="the first candidate")
    child.send(k("enter", "enter"))
    assert child.report()["value"] == "/help"
    assert rows(child)[:4] == ["> /help", "", "", ""]


def test_status_rows_go_on_ctrl_c_too_and_the_interrupt_carries_the_draft(with_control):
    script = '''
try:
    kin.multiline_input("> ", status="streaming")
except KeyboardInterrupt as e:
    report(interrupted=e.text)
'''
    child, control = status_shown(with_control, script, "streaming")
    child.send("my draft" + k("ctrl_n") + "second line")
    child.send(k("ctrl_c"))
    assert child.report() == {"interrupted": "my draft\nsecond line"}
    assert rows(child)[:3] == ["> my draft", "second line", ""]


def test_set_status_and_end_call_without_a_running_call_do_nothing(spawn_pty):
    child = spawn_pty('kin.set_status("x"); kin.set_prompt("y"); kin.end_call(1); run(kin.multiline_input, "> ")')
    first_frame(child)
    child.send("a" + k("enter"))
    assert child.report()["value"] == "a"


def test_end_call_from_another_thread_ends_the_call_with_its_value(with_control):
    child, control = with_control('run(kin.multiline_edit, "> ", "draft")', rows=10, cols=30)
    first_frame(child)
    child.send(" more")
    control("end", "stopped")
    out = child.report()
    assert out["value"] == "stopped" and out["attrs_restored"]
    assert rows(child)[:2] == ["> draft more", ""], "the block left as after Enter"
    assert child.cursor() == (0, 1)


KEYS_SCRIPT = '''
def stop(press):
    report(key=press.key, text=press.text, cursor=press.cursor)
    press.end({"stopped": press.text})

def ctrl_d(press):
    if press.text == "":
        press.end("quit")
    else:
        press.submit()

def complete_or_newline(press):
    # a REPL's Enter: sends only a complete text
    if press.text.count("(") == press.text.count(")"):
        press.submit()
    else:
        press.insert("\\n")

run(kin.multiline_input, "> ", keys={"escape": stop, "ctrl-d": ctrl_d, "enter": complete_or_newline,
                                    "f5": "undo", "ctrl-b": lambda p: p.insert("«é»"), "alt-s": "submit"})
'''


@pytest.mark.parametrize("keys,want", [
    ("héllo" + k("left", "left") + ESC, {"value": {"stopped": "héllo"}}),
    (k("ctrl_d"), {"value": "quit"}),
    ("abc" + k("ctrl_d"), {"value": "abc"}),
    ("f(x" + k("enter") + ")" + k("enter"), {"value": "f(x\n)"}),
    ("ab" + "\x02" + ESC + "[15~" + "c" + k("enter"), {"value": "abc"}),
    ("ab" + "\x02" + "c" + k("enter"), {"value": "ab«é»c"}),
    ("ab" + ESC + "x" + ESC + "s", {"value": "abx"}),  # Alt+x unbound types x
])
def test_keys_bound_to_callables_and_actions(spawn_pty, keys, want):
    child = first_frame(spawn_pty(KEYS_SCRIPT))
    child.send(keys)
    out = child.report()
    if "key" in out:
        assert out == {"key": "escape", "text": "héllo", "cursor": 3}
        out = child.report()
    assert {"value": out["value"]} == want
    assert out["attrs_restored"]


def test_an_exception_a_bound_callable_raises_ends_the_call_with_it(spawn_pty):
    script = '''
def boom(press):
    raise LookupError("from the key")
run(kin.multiline_input, "> ", keys={"escape": boom})
'''
    child = first_frame(spawn_pty(script, rows=10, cols=30))
    child.send("text" + ESC)
    out = child.report()
    assert out["error"] == "LookupError" and out["message"] == "from the key" and out["attrs_restored"]
    assert rows(child)[:2] == ["> text", ""]
    assert child.cursor() == (0, 1), "the block left"


@pytest.mark.parametrize("keys,message", [
    ({"ctrl-i": "submit"}, "keys: 'ctrl-i' is 'tab' to the terminal and cannot be told from it; bind 'tab'"),
    ({"Ctrl+D": "submit"}, "keys: no key is named 'Ctrl+D'"),
    ({"enter": "no-such-action"}, "keys: no action is named 'no-such-action' (for 'enter')"),
    ({"enter": "search-narrow"}, "keys: no action is named 'search-narrow' (for 'enter')"),
])
def test_a_refused_name_raises_value_error_before_the_terminal_is_touched(spawn_pty, keys, message):
    child = spawn_pty(f"run(kin.multiline_input, '> ', keys={keys!r})")
    out = child.report()
    assert out["error"] == "ValueError" and out["message"] == message
    assert child.raw == b"", "nothing was drawn"


def test_a_key_press_kept_past_its_callable_is_refused(spawn_pty):
    script = '''
kept = []
run(kin.multiline_input, "> ", keys={"f1": kept.append})
try:
    kept[0].text
except RuntimeError as e:
    report(late=str(e))
'''
    child = first_frame(spawn_pty(script))
    child.send(ESC + "OP" + "x" + k("enter"))
    assert child.report()["value"] == "x"
    assert child.report() == {"late": "this KeyPress is over: its key's callable has returned"}


ASYNC_SCRIPT = '''
import asyncio, fcntl, signal

async def main():
    # as asyncio's own reader of the terminal leaves it: non-blocking
    fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)
    ticks = 0
    async def tick():
        nonlocal ticks
        while True:
            ticks += 1
            kin.set_status(f"tick {ticks}")
            await asyncio.sleep(0.02)
    ticker = asyncio.create_task(tick())
    task = asyncio.create_task(kin.multiline_input_async("> ", placeholder="type"))
    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, task.cancel)
    report(started=True)
    try:
        await task
    except asyncio.CancelledError:
        report(cancelled=True)
    try:
        value = await kin.multiline_input_async("again> ")
        report(value=value)
    except KeyboardInterrupt as e:
        report(interrupted=e.text)
    ticker.cancel()
    report(nonblocking=bool(fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK))

asyncio.run(main())
'''


@pytest.mark.parametrize("second,want", [("next" + k("enter"), {"value": "next"}),
                                         ("half" + k("ctrl_c"), {"interrupted": "half"})])
def test_async_a_cancelled_call_ends_at_once_and_the_next_call_works(spawn_pty, second, want):
    child = spawn_pty(ASYNC_SCRIPT, rows=10, cols=40)
    assert child.report() == {"started": True}
    first_frame(child)
    child.wait_for(lambda c: rows(c)[1].startswith("tick"), what="the loop's status while the call runs")
    child.send("first")
    child.wait_for(lambda c: rows(c)[0] == "> first", what="the keys typed")
    os.kill(child.proc.pid, signal.SIGUSR1)
    assert child.report() == {"cancelled": True}
    child.wait_for(lambda c: rows(c)[1].startswith("again>"), what="the second call below the first")
    assert rows(child)[0] == "> first", "the first call's block left"
    child.send(second)
    assert child.report() == want
    assert child.report() == {"nonblocking": True}
    child.settle()
    assert not any(r.startswith("tick") for r in rows(child)), "no status left on the screen"


def test_async_the_status_and_an_end_asked_for_before_the_call_began_reach_it(spawn_pty):
    script = '''
import asyncio

async def main():
    first = kin.multiline_input_async("> ")
    kin.set_status("set before it began")
    report(value=await first)
    second = kin.multiline_input_async("> ")
    kin.end_call("ended before it began")
    report(value=await second)

asyncio.run(main())
'''
    child = first_frame(spawn_pty(script, rows=10, cols=40))
    child.wait_for(lambda c: rows(c)[1] == "set before it began", what="the status")
    child.send("x" + k("enter"))
    assert child.report() == {"value": "x"}
    assert child.report() == {"value": "ended before it began"}


def test_a_draft_left_by_ctrl_c_or_a_text_ended_by_the_host_is_not_added_to_the_history_file(spawn_pty, tmp_path):
    path = tmp_path / "history"
    script = f'''
for keys in ({{}}, {{"f1": lambda press: press.end("ended")}}):
    try:
        report(value=kin.multiline_input("> ", history_file={str(path)!r}, keys=keys))
    except KeyboardInterrupt as e:
        report(interrupted=e.text)
run(kin.multiline_input, "> ", history_file={str(path)!r})
'''
    child = first_frame(spawn_pty(script))
    child.send("draft" + k("ctrl_c"))
    assert child.report() == {"interrupted": "draft"}
    child.send("mine" + ESC + "OP")
    assert child.report() == {"value": "ended"}
    child.send("sent" + k("enter"))
    assert child.report()["value"] == "sent"
    assert "draft" not in path.read_text() and "mine" not in path.read_text()
    assert "sent" in path.read_text()

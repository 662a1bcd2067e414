"""Signals during a run, as `input()` meets them: Python's handlers run while
the editor waits, a handler that raises ends the run with its exception, and
the signals that kill the process give the terminal back first.
"""

import os
import signal
import termios

import pytest

from ptyharness import first_frame, k, KEYS, PRELUDE


def typed(child, text="ab", shown=None):
    child.send(text)
    child.wait_for(shown or f"> {text}")
    return child


RAISING = [
    # (id, set-up in the child, signal sent, the exception the call ends with)
    ("sigterm-exits", "signal.signal(signal.SIGTERM, lambda *a: sys.exit(3))", signal.SIGTERM,
     {"error": "SystemExit", "message": "3"}),
    ("kill-int", "", signal.SIGINT, {"error": "KeyboardInterrupt", "message": ""}),
    ("sigusr1-raises", "signal.signal(signal.SIGUSR1, boom)", signal.SIGUSR1,
     {"error": "ValueError", "message": "from the handler"}),
    ("sighup-raises", "signal.signal(signal.SIGHUP, boom)", signal.SIGHUP,
     {"error": "ValueError", "message": "from the handler"}),
]


@pytest.mark.parametrize("setup,sig,want", [r[1:] for r in RAISING], ids=[r[0] for r in RAISING])
@pytest.mark.parametrize("call", ["kin.multiline_input('> ')", "kin.multiline_edit('> ', '', False)",
                                  "kin.multiline_input_autoreturn('> ', ['yes'])"])
def test_a_handler_that_raises_ends_the_run_at_once(spawn_pty, setup, sig, want, call):
    script = f"""
        import signal
        def boom(*args):
            raise ValueError("from the handler")
        {setup}
        run(lambda: {call})
        report(after="the program goes on")
    """
    child = typed(first_frame(spawn_pty(script)))
    os.kill(child.proc.pid, sig)
    # no key is pressed: the handler runs while the editor waits
    assert child.report(timeout=10) == {**want, "attrs_restored": True}
    assert child.report() == {"after": "the program goes on"}
    # the block is left as an ending leaves it: the cursor below it, modes off
    assert child.raw.rfind(b"\x1b[?2004l") > child.raw.rfind(b"\x1b[?2004h")
    assert child.cursor()[1] == 1


def test_a_handler_that_returns_runs_during_the_run_and_the_run_goes_on(spawn_pty):
    script = """
        import signal
        signal.signal(signal.SIGALRM, lambda *a: report(handler="ran"))
        run(kin.multiline_input, "> ")
    """
    child = typed(first_frame(spawn_pty(script)))
    os.kill(child.proc.pid, signal.SIGALRM)
    assert child.report(timeout=10) == {"handler": "ran"}, "the handler waited for the run to end"
    child.send("cd")
    child.wait_for("> abcd")
    child.send("\r")
    assert child.report() == {"value": "abcd", "attrs_restored": True}


def test_a_run_tells_the_main_thread_without_importing_threading(spawn_pty):
    # threading's import is a millisecond of every run's start in a program
    # that never uses it; the run still watches for signals on the main thread
    script = """
        import signal
        signal.signal(signal.SIGALRM, lambda *a: report(handler="ran", threading="threading" in sys.modules))
        run(kin.multiline_input, "> ")
    """
    child = typed(first_frame(spawn_pty(script)))
    os.kill(child.proc.pid, signal.SIGALRM)
    assert child.report(timeout=10) == {"handler": "ran", "threading": False}
    child.send("\r")
    assert child.report() == {"value": "ab", "attrs_restored": True}


def sane(attrs):
    lflag = attrs[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)


FATAL = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


@pytest.mark.parametrize("sig", FATAL, ids=[s.name for s in FATAL])
def test_a_fatal_signal_gives_the_terminal_back_and_kills_as_before(spawn_pty, sig):
    script = """
        run(kin.multiline_input, "> ")
        report(after="never")
    """
    child = typed(first_frame(spawn_pty(script)), "ab\x1b\rcd", shown="cd")
    assert not sane(termios.tcgetattr(child.master))
    os.kill(child.proc.pid, sig)
    assert child.wait_exit() == -sig, "the process died of another cause"
    assert not child.has_reported()
    # the pty's attributes are the ones the run found (master and slave share them)
    assert sane(termios.tcgetattr(child.master))
    tail = bytes(child.raw[child.raw.rfind(b"\x1b[?2004h"):])
    assert tail.endswith(b"\x1b[?2004l"), tail
    # the block was left: the cursor on the line below the text's last row
    assert child.cursor() == (0, 2)


def test_an_ignored_fatal_signal_stays_ignored_and_a_hosts_handler_stays_the_hosts(spawn_pty):
    script = """
        import signal
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, lambda *a: report(handler="term"))
        run(kin.multiline_input, "> ")
        report(hup=str(signal.getsignal(signal.SIGHUP)), quit=str(signal.getsignal(signal.SIGQUIT)))
    """
    child = typed(first_frame(spawn_pty(script)))
    os.kill(child.proc.pid, signal.SIGHUP)
    os.kill(child.proc.pid, signal.SIGTERM)
    assert child.report() == {"handler": "term"}
    child.send("\r")
    assert child.report() == {"value": "ab", "attrs_restored": True}
    # the dispositions the run found are back after it
    assert child.report() == {"hup": str(int(signal.SIG_IGN)), "quit": str(int(signal.SIG_DFL))}


def test_a_fatal_signal_while_a_clipboard_read_is_pending_leaves_no_tool(spawn_pty, tmp_path):
    # A reading tool that starts a child of its own and hangs. The program
    # runs below a shell-like parent, as from a shell: no session ends with
    # it, so no hang-up from the kernel ends the tool on its behalf.
    tool = tmp_path / "xclip"
    pids = tmp_path / "pids"
    tool.write_text(f"#!/bin/sh\n/bin/sleep 300 &\necho $$ $! > {pids}\nwait\n")
    tool.chmod(0o755)
    program = PRELUDE + 'run(kin.multiline_input, "> ")\n'
    script = f"""
        import subprocess, time
        program = subprocess.Popen([sys.executable, "-c", {program!r}],
                                   pass_fds=(int(os.environ["KOVA_TEST_REPORT_FD"]),))
        report(pid=program.pid)
        report(status=program.wait())
        # the shell stays: its end would hang up the terminal's processes
        time.sleep(300)
    """
    # the only tool on PATH
    env = {"PATH": str(tmp_path), "DISPLAY": ":99", "TMUX": ""}
    child = spawn_pty(script, env=env)
    program_pid = child.report()["pid"]
    first_frame(child)
    child.send(KEYS["ctrl_v"])
    child.wait_for(lambda c: pids.exists() and pids.read_text().strip(), what="the tool started")
    tool_pid, sleep_pid = map(int, pids.read_text().split())
    os.kill(program_pid, signal.SIGTERM)
    assert child.report() == {"status": -signal.SIGTERM}
    assert sane(termios.tcgetattr(child.master))

    def gone(pid):
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                # a zombie whose parent has not reaped it yet is gone too
                return f.read().rsplit(b")", 1)[1].split()[0] == b"Z"
        except FileNotFoundError:
            return True

    child.wait_for(lambda c: gone(tool_pid) and gone(sleep_pid), what="the tool and its child ended")

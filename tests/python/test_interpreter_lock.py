"""The run and the interpreter lock: typing never waits for another thread
that holds the lock, the clipboard calls let go of it while their tool
runs, and signals still reach Python's handlers (and asyncio) at once.
"""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from ptyharness import first_frame

# how long a fake tool, or a C call holding the lock, keeps the lock busy;
# the keys must show well within it
BUSY_SECONDS = 8
SHOWN_WITHIN = 4


def slow_xclip(directory):
    """An xclip whose writes take BUSY_SECONDS and whose reads answer "pasted"
    as slowly; each run notes that it started."""
    directory.mkdir(parents=True, exist_ok=True)
    tool = directory / "xclip"
    tool.write_text(
        "#!/bin/sh\n"
        f'echo started >> "{directory}/runs"\n'
        f"/bin/sleep {BUSY_SECONDS}\n"
        'case "$*" in *-o*) printf pasted ;; *) exec >/dev/null ;; esac\n')
    tool.chmod(0o755)
    return directory


def wait_for_file(path, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not path.exists():
        assert time.monotonic() < deadline, f"{path.name} never appeared"
        time.sleep(0.02)


HOLDERS = {
    # another thread holds the lock for seconds, by a way a program meets
    "set-text": "kclip.set_text('x')",
    "get-text": "kclip.get_text()",
    # a C call made through PyDLL keeps the lock for its whole length
    "c-call": f"ctypes.PyDLL(None).sleep({BUSY_SECONDS})",
}

WHERE = {
    "main-thread": "run(kin.multiline_input, '> ')",
    "other-thread": ("editor = threading.Thread(target=run, args=(kin.multiline_input, '> '))\n"
                     "editor.start()\n"
                     "editor.join()\n"),
}


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("holder", HOLDERS)
def test_typing_shows_while_another_thread_holds_the_lock(spawn_pty, tmp_path, holder, where):
    bin_dir = slow_xclip(tmp_path / "bin")
    drawn, held = tmp_path / "drawn", tmp_path / "held"
    script = textwrap.dedent(f"""
        import ctypes, pathlib, threading, time
        from _kova_prompt import clipboard as kclip
        def hold():
            # once the run is drawn, as a worker would start in the middle of it
            while not pathlib.Path({str(drawn)!r}).exists():
                time.sleep(0.01)
            pathlib.Path({str(held)!r}).touch()
            {HOLDERS[holder]}
        threading.Thread(target=hold, daemon=True).start()
    """) + WHERE[where]
    child = first_frame(spawn_pty(script, env={"PATH": str(bin_dir)}))
    drawn.touch()
    wait_for_file(held)
    if holder != "c-call":
        wait_for_file(bin_dir / "runs")
    # into the call that holds the lock
    time.sleep(0.3)
    child.send("abc")
    child.wait_for("> abc", timeout=SHOWN_WITHIN, what="the keys typed while another thread holds the lock")
    child.send("\r")
    assert child.report(timeout=30) == {"value": "abc", "attrs_restored": True}


def test_clipboard_calls_let_other_threads_run_while_their_tool_runs(tmp_path):
    bin_dir = slow_xclip(tmp_path / "bin")
    script = textwrap.dedent(f"""
        import threading, time
        from _kova_prompt import clipboard as kclip
        ticks = []
        def tick():
            while True:
                ticks.append(time.monotonic())
                time.sleep(0.05)
        threading.Thread(target=tick, daemon=True).start()
        time.sleep(0.2)
        before = len(ticks)
        got = kclip.get_text()
        print(got, len(ticks) - before > 20)
    """)
    done = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, PATH=str(bin_dir)),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.stdout == b"pasted True\n", done.stderr.decode()


# -- signals --------------------------------------------------------------------------

def test_a_signal_taken_by_another_thread_runs_its_handler_during_the_run(spawn_pty):
    # The run's thread blocks the signal, so the kernel gives it to another
    # thread: no wait of the run is interrupted, yet the handler runs at once
    # and what it raises ends the run.
    script = """
        import signal, threading
        def boom(*args):
            raise ValueError("from the handler")
        signal.signal(signal.SIGUSR1, boom)
        # started before the mask is set: it keeps the signal unblocked
        threading.Thread(target=threading.Event().wait, daemon=True).start()
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])
        run(kin.multiline_input, "> ")
        report(after="the program goes on")
    """
    child = first_frame(spawn_pty(script))
    child.send("ab")
    child.wait_for("> ab")
    os.kill(child.proc.pid, signal.SIGUSR1)
    assert child.report(timeout=10) == {"error": "ValueError", "message": "from the handler",
                                        "attrs_restored": True}
    assert child.report() == {"after": "the program goes on"}
    assert child.raw.rfind(b"\x1b[?2004l") > child.raw.rfind(b"\x1b[?2004h")


ASYNCIO_CALLS = {
    # the run blocks the loop: the signal is the loop's once the run is over
    "blocking": "run(kin.multiline_input, '> ')",
    # the run in the loop's executor: the loop takes the signal at once
    "executor": "await loop.run_in_executor(None, run, kin.multiline_input, '> ')",
}


@pytest.mark.parametrize("call", ASYNCIO_CALLS)
def test_asyncio_still_sees_its_signals(spawn_pty, call):
    script = f"""
        import asyncio, signal
        async def main():
            loop = asyncio.get_running_loop()
            loop.add_signal_handler(signal.SIGUSR1, lambda: report(handler="ran"))
            loops_fd = signal.set_wakeup_fd(-1)
            signal.set_wakeup_fd(loops_fd)
            {ASYNCIO_CALLS[call]}
            now = signal.set_wakeup_fd(-1)
            signal.set_wakeup_fd(now)
            report(wakeup_fd_back=now == loops_fd)
            await asyncio.sleep(0.5)
        asyncio.run(main())
    """
    child = first_frame(spawn_pty(script))
    child.send("ab")
    child.wait_for("> ab")
    os.kill(child.proc.pid, signal.SIGUSR1)
    if call == "executor":
        assert child.report() == {"handler": "ran"}
    child.send("cd\r")
    assert child.report() == {"value": "abcd", "attrs_restored": True}
    assert child.report() == {"wakeup_fd_back": True}
    if call == "blocking":
        assert child.report() == {"handler": "ran"}
    assert child.wait_exit() == 0

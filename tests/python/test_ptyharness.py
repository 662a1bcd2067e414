"""The pty harness starts each child as a terminal's shell would, whatever
state the test run itself was started in."""

import signal

import pytest

from ptyharness import SHELL_DEFAULT_SIGNALS

CHILD_STATE = '''
import os, signal
names = {signal.SIG_DFL: "default", signal.SIG_IGN: "ignored", signal.default_int_handler: "python"}
tty = os.open("/dev/tty", os.O_RDWR)
os.close(tty)
report(handlers={s.name: names.get(signal.getsignal(s), "other") for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP)},
       blocked=sorted(s.name for s in signal.pthread_sigmask(signal.SIG_BLOCK, [])),
       session_leader=os.getsid(0) == os.getpid(),
       foreground=os.tcgetpgrp(0) == os.getpgrp())
'''


@pytest.fixture
def parent_state(request):
    """The test process's own signal state for the length of the test."""
    saved = {s: signal.getsignal(s) for s in SHELL_DEFAULT_SIGNALS}
    if request.param == "ignored and blocked":
        for s in SHELL_DEFAULT_SIGNALS:
            signal.signal(s, signal.SIG_IGN)
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, SHELL_DEFAULT_SIGNALS)
    else:
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, [])
    yield
    signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
    for s, handler in saved.items():
        signal.signal(s, handler)


@pytest.mark.parametrize("parent_state", ["as started", "ignored and blocked"], indirect=True)
def test_child_starts_as_from_a_shell(spawn_pty, parent_state):
    child = spawn_pty(CHILD_STATE)
    assert child.report() == {
        # Python installs its own SIGINT handler only over the default one.
        "handlers": {"SIGINT": "python", "SIGQUIT": "default", "SIGTSTP": "default"},
        "blocked": [],
        "session_leader": True,
        "foreground": True,
    }
    assert child.wait_exit() == 0

"""Signals from outside, in the shells users run, in tmux: once the program
has ended (or gone on), the shell's terminal is sane and a paste in it
arrives as plain text."""

import os
import sys
import time

import pytest

from needs import need_tools

SHELLS = {
    "bash": ["bash", "--norc", "--noprofile", "-i"],
    "zsh": ["zsh", "-f", "-i"],
    "fish": ["fish", "--no-config", "-i"],
    "dash": ["dash", "-i"],
}

CASES = {
    # case: (set-up in the program, the signal, the program goes on and is ended by Enter)
    "sigterm": ("", "TERM", False),
    "sighup": ("", "HUP", False),
    "sigquit": ("", "QUIT", False),
    "kill-int": ("", "INT", False),
    "sigterm-handler-exits": ("signal.signal(signal.SIGTERM, lambda *a: sys.exit(3))", "TERM", False),
    "sigalrm-handler-returns": ("signal.signal(signal.SIGALRM, lambda *a: None)", "ALRM", True),
}


def program_pid(path):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if str(path).encode() in f.read().split(b"\0"):
                        return int(entry)
            except OSError:
                pass
    return None


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("shell", SHELLS)
def test_the_shell_gets_a_sane_terminal_after_a_signal(tmux_term, tmp_path, shell, case):
    need_tools(shell)
    setup, sig, goes_on = CASES[case]
    program = tmp_path / "program.py"
    program.write_text(f"import signal, sys\nfrom _kova_prompt import input as kin\n{setup}\n"
                       "print('got', repr(kin.multiline_input('> ')))\n")
    tmux_term.env["PS1"] = "$ "
    tmux_term.start("sh", SHELLS[shell], 80, 24)
    time.sleep(0.5)
    tmux_term.keys("sh", f"{sys.executable} {program}", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: any(row.startswith("> ") or row == ">" for row in tmux_term.screen("sh")),
                       "the editor's prompt")
    tmux_term.wait_for(lambda: program_pid(program) is not None, "the program's process")
    tmux_term.keys("sh", "abc", literal=True)
    tmux_term.wait_for(lambda: any(row.startswith("> abc") for row in tmux_term.screen("sh")), "the typed text")
    os.kill(program_pid(program), getattr(__import__("signal"), "SIG" + sig))
    if goes_on:
        time.sleep(0.3)
        tmux_term.keys("sh", "d", literal=True)
        tmux_term.keys("sh", "Enter")
        tmux_term.wait_for(lambda: any("got 'abcd'" in row for row in tmux_term.screen("sh")), "the call's result")
    tmux_term.wait_for(lambda: program_pid(program) is None, "the program's end")
    # the shell's line editing sees a cooked terminal: stty reports icanon and echo
    tmux_term.keys("sh", "stty -a | tr ' ' '\\n' | grep -x -e '-*icanon' -e '-*echo'; echo DONE", literal=True)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: "DONE" in tmux_term.everything("sh"), "stty's report")
    rows = tmux_term.everything("sh")
    # stty's lines: those between the command (however the pane wrapped it) and DONE
    done = len(rows) - 1 - rows[::-1].index("DONE")
    report = [row for row in rows[:done] if row in ("icanon", "-icanon", "echo", "-echo")]
    assert sorted(report) == ["echo", "icanon"], rows
    # bracketed paste is off unless the shell wants it: the paste is plain text
    tmux_term.run("set-buffer", "echo PAS''TED")
    tmux_term.run("paste-buffer", "-p", "-t", "sh")
    time.sleep(0.3)
    tmux_term.keys("sh", "Enter")
    tmux_term.wait_for(lambda: "PASTED" in tmux_term.screen("sh"), "the pasted command's output")
    assert not any("200~" in row for row in tmux_term.everything("sh"))

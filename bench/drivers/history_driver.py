"""One editor with a big history, for the history benchmark.

    history_driver.py EDITOR ENTRIES_FILE MARKS_FILE [file|words WORDS_FILE]

ENTRIES_FILE holds one entry a line, oldest first. Before the editing call
the driver writes the monotonic clock (ns) to MARKS_FILE, so the harness
times the call to its first draw. `file`: ours reads ENTRIES_FILE itself as
its history_file, twice in one process (the second call after the first
returns). `words`: Tab completes from the lines of WORDS_FILE.
"""

import os
import sys
import time


def mark(path):
    with open(path, "a") as f:
        f.write(f"{time.perf_counter_ns()}\n")


def main():
    editor, entries_path, marks = sys.argv[1:4]
    mode = sys.argv[4] if len(sys.argv) > 4 else "list"
    with open(entries_path, encoding="utf-8") as f:
        entries = f.read().splitlines()
    if editor == "ours":
        from _kova_prompt import input as kin
        if mode == "file":
            for _ in range(2):
                mark(marks)
                kin.multiline_input("> ", history_file=entries_path, history_size=len(entries))
            return
        words = None
        if mode == "words":
            with open(sys.argv[5], encoding="utf-8") as f:
                words = f.read().splitlines()
            entries = []
        mark(marks)
        kin.multiline_input("> ", history=entries, completions=words)
    elif editor == "readline":
        import readline
        readline.clear_history()
        readline.set_history_length(-1)
        for e in entries:
            readline.add_history(e)
        mark(marks)
        input("> ")
    elif editor == "prompt_toolkit":
        from prompt_toolkit import PromptSession
        from prompt_toolkit.history import InMemoryHistory
        history = InMemoryHistory()
        for e in entries:
            history.append_string(e)
        session = PromptSession(history=history)
        mark(marks)
        session.prompt("> ")
    else:
        sys.exit(f"unknown editor {editor}")


if __name__ == "__main__":
    main()

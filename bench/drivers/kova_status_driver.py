"""Ours, for the streaming benchmark: set_status 100 times a second from a
thread (a token count, as a chat's status line) while multiline_input runs."""

import threading
import time

import _kova_prompt


def count_tokens():
    # after the first frame, which the benchmark waits for in quiet
    time.sleep(0.5)
    n = 0
    while True:
        n += 1
        # digits only: the benchmark finds a key by its letter on the screen
        _kova_prompt.input.set_status(f"[{n}]")
        time.sleep(0.01)


def main():
    threading.Thread(target=count_tokens, daemon=True).start()
    _kova_prompt.input.multiline_input("> ")


if __name__ == "__main__":
    main()

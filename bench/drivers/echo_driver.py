"""The floor of the keystroke benchmark: no editor, each key's bytes written back as they come, in raw mode."""

import os
import termios
import tty


def main():
    before = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        os.write(1, b"> ")
        while data := os.read(0, 65536):
            if b"\x04" in data:  # Ctrl+D ends it, as it ends the editors
                break
            os.write(1, data)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, before)


if __name__ == "__main__":
    main()

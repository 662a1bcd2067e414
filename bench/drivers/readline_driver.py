"""GNU readline through input(), for the keystroke benchmark: edits the text of the file named by argv[1]."""

import sys

import readline


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    # The hook runs inside readline() before the first redisplay, so the text
    # is part of the line the user starts editing.
    readline.set_startup_hook(lambda: readline.insert_text(text))
    input("> ")


if __name__ == "__main__":
    main()

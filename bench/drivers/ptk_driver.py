"""prompt_toolkit, for the keystroke benchmark: edits the text of the file named by argv[1]."""

import sys

from prompt_toolkit import PromptSession


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    PromptSession(multiline=True).prompt("> ", default=text)


if __name__ == "__main__":
    main()

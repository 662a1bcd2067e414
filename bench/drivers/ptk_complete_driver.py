"""prompt_toolkit, for the completion benchmark: the words of the file named
by argv[1] completed while typing, as its documentation shows it."""

import sys

from prompt_toolkit import PromptSession
from prompt_toolkit.completion import WordCompleter


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        words = f.read().split()
    PromptSession(completer=WordCompleter(words), complete_while_typing=True).prompt("> ")


if __name__ == "__main__":
    main()

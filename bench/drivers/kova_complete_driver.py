"""Our editor, for the completion benchmark: the words of the file named by
argv[1] completed while typing."""

import sys

import _kova_prompt


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        words = f.read().split()
    _kova_prompt.input.multiline_input("> ", completions=words, complete_while_typing=True)


if __name__ == "__main__":
    main()

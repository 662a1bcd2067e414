"""Our editor, for the keystroke benchmark: edits the text of the file named by argv[1]."""

import sys

import _kova_prompt


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    _kova_prompt.input.multiline_edit("> ", text)


if __name__ == "__main__":
    main()

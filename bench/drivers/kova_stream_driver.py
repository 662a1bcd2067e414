"""Ours, for the streaming benchmark: print_above from a thread while multiline_input runs."""

import sys

import _kova_prompt
from stream_common import stream_when_told


def main():
    stream_when_told(_kova_prompt.input.print_above, sys.argv[1], sys.argv[2])
    _kova_prompt.input.multiline_input("> ")


if __name__ == "__main__":
    main()

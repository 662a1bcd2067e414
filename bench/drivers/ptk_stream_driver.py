"""prompt_toolkit, for the streaming benchmark: print() from a thread under patch_stdout while a prompt runs."""

import sys

from prompt_toolkit import PromptSession
from prompt_toolkit.patch_stdout import patch_stdout
from stream_common import stream_when_told


def main():
    session = PromptSession()
    with patch_stdout():
        stream_when_told(lambda text: print(text, end="", flush=True), sys.argv[1], sys.argv[2])
        session.prompt("> ")


if __name__ == "__main__":
    main()

"""A chat-style loop: write a message, read the answer, /copy puts the last
answer on the clipboard, /quit (or Ctrl+C) ends, and so does a long idle time.
Up and Down (or Page Up and Page Down) bring back the earlier messages, Ctrl+R
searches them; the commands' menu opens as "/" is typed, and Tab completes
them and, after "@", file names. Ctrl+V on a screenshot puts "[Image #1]" in
the message and keeps the image for it.

    python examples/chat.py [IDLE_SECONDS]      # default: 300
"""

import pathlib
import sys

from _kova_prompt import clipboard
from _kova_prompt import input as kin


def answer(message: str, images: list[tuple[bytes, str]]) -> str:
    # A real program would ask its model or service here, the images along.
    words = message.split()
    lines = message.count("\n") + 1
    seen = f" and {len(images)} image(s)" if images else ""
    return f"{len(words)} word(s) on {lines} line(s){seen}; the longest word is {max(words, key=len)!r}."


COMMANDS = [("/copy", "copy the last answer"), ("/quit", "leave")]


def complete(text: str, cursor: int) -> list[str | tuple[str, str]]:
    """Tab's words for the word before the cursor: a command, or "@" and a path."""
    before = text[:cursor]
    word = "" if not before or before[-1].isspace() else before.split()[-1]
    if not word.startswith("@"):
        return [c for c in COMMANDS if c[0].startswith(word)]
    folder, _, start = word[1:].rpartition("/")
    try:
        entries = sorted(pathlib.Path(folder or ".").iterdir())
    except OSError:
        return []
    prefix = "@" + (folder + "/" if folder else "")
    return [prefix + p.name + ("/" if p.is_dir() else "") for p in entries if p.name.startswith(start)]


pasted: list[tuple[bytes, str]] = []


def keep_image(data: bytes, mime: str) -> str:
    """A pasted image: kept, and named in the message by its label."""
    pasted.append((data, mime))
    return f"[Image #{len(pasted)}]"


def chat(idle_ms: int) -> None:
    print(kin.get_help_multiline_input())
    print("/copy: copy the last answer | /quit: leave | Up/Down, Ctrl+R: earlier messages | Tab: complete")
    last_answer = ""
    history: list[str] = []
    while True:
        message = kin.multiline_input("you> ", timeout_ms=idle_ms, history=history, completions=complete,
                                      images=keep_image, complete_while_typing=True)
        if message == kin.get_timeout_sentinel():
            print("No key for a while: bye.")
            return
        command = message.strip()
        if not command:
            continue
        # a message sent twice in a row is one entry
        if not history or history[-1] != message:
            history.append(message)
        if command == "/quit":
            return
        if command == "/copy":
            if not last_answer:
                print("Nothing to copy yet.")
            elif clipboard.set_text(last_answer):
                print("Copied the last answer to the clipboard.")
            else:
                print("Could not copy: no clipboard tool works here (wl-copy, xclip, xsel or tmux).")
            continue
        last_answer = answer(message, [pasted[n] for n in range(len(pasted)) if f"[Image #{n + 1}]" in message])
        print("bot>", last_answer)


def main() -> int:
    idle_ms = int(float(sys.argv[1]) * 1000) if len(sys.argv) > 1 else 300_000
    if not sys.stdin.isatty():
        print("chat: run this in a terminal (standard input is not one).", file=sys.stderr)
        return 2
    try:
        chat(idle_ms)
    except KeyboardInterrupt:
        print("Ctrl+C: bye.")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())

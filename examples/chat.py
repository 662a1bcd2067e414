"""A chat box: write a message, and the (fake) model's answer streams in
above the prompt, token by token, while you already write the next one.

- Esc stops the answer that is streaming; what you are writing stays.
- Ctrl+C stops it too and keeps your draft; with no answer coming it ends.
- The line under the text counts the tokens as they come.
- Up and Down (or Page Up and Page Down) bring back the earlier messages,
  Ctrl+R searches them; the commands' menu opens as "/" is typed, and Tab
  completes them and, after "@", file names.
- Ctrl+V on a screenshot puts "[Image #1]" in the message and keeps the image.
- /copy puts the last answer on the clipboard; /quit, or Ctrl+D on an empty
  prompt, ends; so does a long idle time.

    python examples/chat.py [IDLE_SECONDS [TOKENS_PER_SECOND]]   # default: 300, 30
"""

import pathlib
import queue
import sys
import threading
import time
from collections.abc import Callable

from _kova_prompt import clipboard
from _kova_prompt import input as kin

PROMPT = "you> "
BOT = "bot> "
PLACEHOLDER = "Type a message, / for commands"
QUIT = object()  # what Ctrl+D on an empty prompt ends the call with


def answer(message: str, images: list[tuple[bytes, str]]) -> str:
    # A real program would ask its model or service here, the images along.
    words = message.split()
    lines = message.count("\n") + 1
    seen = f" and {len(images)} image(s)" if images else ""
    return f"{len(words)} word(s) on {lines} line(s){seen}; the longest word is {max(words, key=len)!r}."


class Model:
    """Streams each answer from a thread of its own, a token at a time, and
    keeps the status line up to date."""

    def __init__(self, tokens_per_second: float) -> None:
        self.delay = 1 / tokens_per_second
        self.answers: "queue.Queue[str]" = queue.Queue()
        self.stop = threading.Event()
        self.streaming = threading.Event()
        self.tokens = 0
        threading.Thread(target=self.run, daemon=True).start()

    def status(self) -> str:
        if self.streaming.is_set():
            return f"\x1b[33mstreaming…\x1b[0m {self.tokens} tokens · Esc stops"
        return f"{self.tokens} tokens · Tab: commands · Ctrl+D: quit"

    def run(self) -> None:
        while True:
            text = self.answers.get()
            self.stop.clear()
            self.streaming.set()
            kin.print_above(BOT)
            for token in text.split(" "):
                if self.stop.is_set():
                    kin.print_above(" [stopped]")
                    break
                time.sleep(self.delay)
                kin.print_above(token + " ")
                self.tokens += 1
                kin.set_status(self.status())
            kin.print_above("\n")
            self.streaming.clear()
            kin.set_status(self.status())

    def interrupt(self) -> bool:
        """Stops the answer streaming now; False when none is."""
        if not self.streaming.is_set():
            return False
        self.stop.set()
        return True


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


def ctrl_d(press: kin.KeyPress) -> None:
    # on an empty prompt it ends the chat; otherwise it sends, as Enter does
    if press.text:
        press.submit()
    else:
        press.end(QUIT)


def ask(model: Model, draft: str, history: list[str], idle_ms: int) -> object:
    """One message: a new one, or the draft a Ctrl+C kept."""
    def stop(press: kin.KeyPress) -> None:
        model.interrupt()

    keys: dict[str, str | Callable[[kin.KeyPress], object]] = {"escape": stop, "ctrl-d": ctrl_d}
    if draft:
        # Ctrl+A stays the line's start in the draft too, not a cancel
        keys["ctrl-a"] = "move-line-start"
        return kin.multiline_edit(PROMPT, draft, enter_newline=False, timeout_ms=idle_ms, history=history,
                                  completions=complete, images=keep_image, complete_while_typing=True, keys=keys,
                                  placeholder=PLACEHOLDER, status=model.status())
    return kin.multiline_input(PROMPT, timeout_ms=idle_ms, history=history, completions=complete,
                               images=keep_image, complete_while_typing=True, keys=keys, placeholder=PLACEHOLDER,
                               status=model.status())


def chat(idle_ms: int, tokens_per_second: float) -> None:
    print(kin.get_help_multiline_input())
    print("/copy: copy the last answer | Esc: stop the answer | Up/Down, Ctrl+R: earlier messages | Tab: complete")
    model = Model(tokens_per_second)
    last_answer = ""
    history: list[str] = []
    draft = ""
    while True:
        try:
            message = ask(model, draft, history, idle_ms)
        except KeyboardInterrupt as interrupt:
            # Ctrl+C while an answer streams stops it, and the text typed so far comes back
            if not model.interrupt():
                raise
            draft = getattr(interrupt, "text", "")
            continue
        draft = ""
        if message is QUIT or message is None:
            return
        assert isinstance(message, str)
        if message == kin.get_timeout_sentinel():
            kin.print_above("No key for a while: bye.\n")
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
                kin.print_above("Nothing to copy yet.\n")
            elif clipboard.set_text(last_answer):
                kin.print_above("Copied the last answer to the clipboard.\n")
            else:
                kin.print_above("Could not copy: no clipboard tool works here (wl-copy, xclip, xsel or tmux).\n")
            continue
        last_answer = answer(message, [pasted[n] for n in range(len(pasted)) if f"[Image #{n + 1}]" in message])
        model.answers.put(last_answer)


def main() -> int:
    idle_ms = int(float(sys.argv[1]) * 1000) if len(sys.argv) > 1 else 300_000
    tokens_per_second = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    if not sys.stdin.isatty():
        print("chat: run this in a terminal (standard input is not one).", file=sys.stderr)
        return 2
    try:
        chat(idle_ms, tokens_per_second)
    except KeyboardInterrupt:
        print("Ctrl+C: bye.")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())

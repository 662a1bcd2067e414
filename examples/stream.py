"""A chat loop whose answers stream in word by word above the prompt, while
you already write the next message. /quit (or Ctrl+C) ends.

    python examples/stream.py [WORDS_PER_SECOND]     # default: 12

The answers come from a thread; a real program would read its model's or
service's stream there (or in an asyncio task) and hand each piece to
print_above as it arrives.
"""

import queue
import sys
import threading
import time

from _kova_prompt import input as kin

BOT = "\x1b[36mbot>\x1b[0m "
SENTENCES = [
    "Streaming means the answer shows up piece by piece, as it is produced.",
    "Each piece is printed above the prompt, so nothing you type is disturbed.",
    "A line without its end is shown at once and continued by the next piece.",
    "Long lines wrap at the width of the terminal, as any printed text does.",
    "Colours pass through, like \x1b[1mbold\x1b[0m or \x1b[33myellow\x1b[0m words.",
    "When the answer ends, the prompt stays below it with your text as it was.",
]


def fake_answer(message: str) -> list[str]:
    # A real program would ask its model here; this one picks sentences.
    words = message.split()
    start = len(words) % len(SENTENCES)
    text = f"You wrote {len(words)} word(s). " + " ".join(SENTENCES[start:] + SENTENCES[:start])
    return [word + " " for word in text.split(" ")]


def answer_messages(messages: "queue.Queue[str]", words_per_second: float) -> None:
    """Runs in its own thread: answers each message, one word at a time."""
    while True:
        message = messages.get()
        kin.print_above(BOT)
        for word in fake_answer(message):
            time.sleep(1 / words_per_second)
            kin.print_above(word)
        kin.print_above("\n")


def main() -> int:
    words_per_second = float(sys.argv[1]) if len(sys.argv) > 1 else 12.0
    if not sys.stdin.isatty():
        print("stream: run this in a terminal (standard input is not one).", file=sys.stderr)
        return 2
    print("Enter sends; type the next message while the answer comes in. /quit: leave")
    messages: "queue.Queue[str]" = queue.Queue()
    threading.Thread(target=answer_messages, args=(messages, words_per_second), daemon=True).start()
    try:
        while (message := kin.multiline_input("you> ")).strip() != "/quit":
            if message.strip():
                messages.put(message)
    except KeyboardInterrupt:
        print("Ctrl+C: bye.")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The chat box under asyncio: the answer streams from a task of the event
loop while you write the next message, and the status line counts its
tokens. Esc stops the answer; a message that waits too long is given up
(the call cancelled) and the prompt comes back. /quit, or Ctrl+D on an
empty prompt, ends.

    python examples/chat_async.py [GIVE_UP_SECONDS [TOKENS_PER_SECOND]]   # default: 120, 30
"""

import asyncio
import sys

from _kova_prompt import input as kin

QUIT = object()


class Chat:
    def __init__(self, tokens_per_second: float) -> None:
        self.delay = 1 / tokens_per_second
        self.tokens = 0
        self.reply: "asyncio.Task[None] | None" = None
        self.loop: asyncio.AbstractEventLoop | None = None

    def status(self) -> str:
        streaming = self.reply is not None and not self.reply.done()
        return f"{'streaming… ' if streaming else ''}{self.tokens} tokens"

    async def stream(self, message: str) -> None:
        # A real program would read its model's stream here.
        kin.print_above("bot> ")
        try:
            for token in f"You wrote {len(message.split())} word(s): {message}".split():
                await asyncio.sleep(self.delay)
                kin.print_above(token + " ")
                self.tokens += 1
                kin.set_status(self.status())
        except asyncio.CancelledError:
            kin.print_above("[stopped]")
        kin.print_above("\n")

    def stop(self, press: kin.KeyPress) -> None:
        # runs on the editor's thread: the task is cancelled on the loop's
        if self.reply is not None and self.loop is not None:
            self.loop.call_soon_threadsafe(self.reply.cancel)

    def ctrl_d(self, press: kin.KeyPress) -> None:
        if press.text:
            press.submit()
        else:
            press.end(QUIT)

    async def run(self, give_up_s: float) -> None:
        self.loop = asyncio.get_running_loop()
        history: list[str] = []
        while True:
            call = kin.multiline_input_async("you> ", history=history, placeholder="Type a message",
                                             status=self.status(), keys={"escape": self.stop, "ctrl-d": self.ctrl_d})
            try:
                message: object = await asyncio.wait_for(call, give_up_s)
            except TimeoutError:
                # the call was cancelled, the terminal given back; the next one works
                kin.print_above(f"(no message for {give_up_s:g} s)\n")
                continue
            if message is QUIT or message == "/quit":
                return
            if isinstance(message, str) and message.strip():
                history.append(message)
                self.reply = asyncio.create_task(self.stream(message))


def main() -> int:
    give_up_s = float(sys.argv[1]) if len(sys.argv) > 1 else 120.0
    tokens_per_second = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    if not sys.stdin.isatty():
        print("chat_async: run this in a terminal (standard input is not one).", file=sys.stderr)
        return 2
    try:
        asyncio.run(Chat(tokens_per_second).run(give_up_s))
    except KeyboardInterrupt as interrupt:
        print(f"Ctrl+C: bye (the draft was {getattr(interrupt, 'text', '')!r}).")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())

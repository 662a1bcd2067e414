"""A tiny chat loop that shows the three editor functions.

Write a message (several lines if you like), decide whether to edit it, and
the demo says what came back. An empty message or Ctrl+C ends it.

    make demo          # or: .venv/bin/python examples/demo.py
"""

import sys

try:
    from _kova_prompt import input as kin
except ImportError as e:
    sys.exit(f"demo: the module is not installed ({e}); run `make build` first.")

BOLD, DIM, CYAN, RESET = "\x1b[1m", "\x1b[2m", "\x1b[36m", "\x1b[0m"


def dim(text: str) -> str:
    return "\n".join(DIM + line + RESET for line in text.splitlines())


def describe(text: str) -> str:
    lines = text.count("\n") + 1
    return f"{len(text)} characters on {lines} line{'s' if lines != 1 else ''}"


def chat() -> None:
    timeout = kin.get_timeout_sentinel()
    aborted = kin.get_editing_aborted_sentinel()
    messages: list[str] = []

    print(f"{BOLD}KOVA Prompt demo{RESET}: write messages; an empty one ends the demo, so does Ctrl+C.")
    print(dim(kin.get_help_multiline_input()))
    while True:
        text = kin.multiline_input(f"{CYAN}you>{RESET} ", timeout_ms=300_000)
        if text == timeout:
            print("No key for five minutes: stopping here.")
            break
        if not text.strip():
            print("Empty message: that's the end.")
            break
        messages.append(text)
        print(f"  got {describe(text)}")

        print(dim(kin.get_help_multiline_input_autoreturn()))
        answer = kin.multiline_input_autoreturn("edit it before sending? [y/n] ", ["y", "n", "Y", "N"])
        if answer.lower() == "y":
            print(dim(kin.get_help_multiline_edit()))
            edited = kin.multiline_edit(f"{CYAN}edit>{RESET} ", text, enter_newline=True)
            if edited is None:
                print("  edit interrupted; message kept as it was")
            elif edited == aborted:
                print("  edit cancelled with Ctrl+A; message kept as it was")
            elif edited == timeout:
                print("  edit timed out; message kept as it was")
            else:
                messages[-1] = edited
                print(f"  edited: now {describe(edited)}")
        elif answer.lower() != "n":
            print(f"  {answer!r} is neither y nor n: sending as it is")
        print(f"{BOLD}sent:{RESET} {messages[-1]!r}")

    print(f"{len(messages)} message{'s' if len(messages) != 1 else ''} sent.")


def main() -> int:
    if not (sys.stdin.isatty() and sys.stdout.isatty()):
        print("demo: this is an interactive editor; run it in a terminal, with neither input nor output"
              " redirected.", file=sys.stderr)
        return 2
    try:
        chat()
    except KeyboardInterrupt:
        print("Ctrl+C: bye.")
        return 130
    except RuntimeError as e:
        # the terminal went away or could not be used
        print(f"demo: terminal error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

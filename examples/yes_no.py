"""Ask a yes/no question that answers itself on the first key: y or n, no
Enter needed. Enter alone, or no key within the time-out, takes the default.
The exit status is 0 for yes and 1 for no, so a shell script can use it:

    python examples/yes_no.py "Deploy now?" --timeout 30 && ./deploy.sh
"""

import argparse
import sys

from _kova_prompt import input as kin


def ask_yes_no(question: str, default: bool = False, timeout_ms: int = 0) -> bool:
    hint = "[Y/n]" if default else "[y/N]"
    while True:
        reply = kin.multiline_input_autoreturn(f"{question} {hint} ", ["y", "n", "Y", "N"], timeout_ms)
        if reply == kin.get_timeout_sentinel():
            print(f"(no answer: {'yes' if default else 'no'})")
            return default
        reply = reply.strip().lower()
        if reply in ("y", "yes"):
            return True
        if reply in ("n", "no"):
            return False
        if not reply:
            return default
        print("Please answer y or n.")


def main() -> int:
    parser = argparse.ArgumentParser(description="Ask a yes/no question; exit status 0 for yes, 1 for no.")
    parser.add_argument("question", nargs="?", default="Continue?")
    parser.add_argument("--default", choices=["yes", "no"], default="no", help="answer for Enter or time-out")
    parser.add_argument("--timeout", type=float, default=0, metavar="SECONDS", help="give up after this idle time")
    args = parser.parse_args()
    try:
        yes = ask_yes_no(args.question, args.default == "yes", int(args.timeout * 1000))
    except KeyboardInterrupt:
        return 130
    return 0 if yes else 1


if __name__ == "__main__":
    sys.exit(main())

"""What the streaming benchmark's drivers share: the reply's tokens, the go
signal, and the record of when each token was printed."""

import json
import os
import threading
import time

TOKENS = 2000


def token(i):
    # a line break every 100 tokens: paragraphs of several rows
    return f"t{i:04d}" + ("\n" if i % 100 == 99 else " ")


def stream_when_told(print_token, control, record):
    """A thread that waits for a line on the FIFO `control` giving the rate
    (calls per second, 0: as fast as it can), prints the tokens, and writes
    the time of each call (perf_counter_ns) to `record`."""
    def run():
        with open(control) as f:
            rate = float(f.readline())
        times = []
        start = time.perf_counter_ns()
        for i in range(TOKENS):
            if rate > 0:
                due = start + int(i * 1e9 / rate)
                while (now := time.perf_counter_ns()) < due:
                    time.sleep((due - now) / 1e9)
            times.append(time.perf_counter_ns())
            print_token(token(i))
        tmp = record + ".tmp"
        with open(tmp, "w") as f:
            json.dump(times, f)
        os.rename(tmp, record)
        # a thread that ends takes its CPU time out of /proc/PID/task
        threading.Event().wait()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread

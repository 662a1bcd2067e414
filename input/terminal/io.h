// Reading and writing the terminal's descriptors with time limits, and the
// system-call error convention.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace input {

// Raises std::runtime_error("<what>: <strerror(errno)>").
[[noreturn]] void fail_with_errno(const char* what);

// Reads and writes wait with poll when the descriptor was left non-blocking.

// what is there, 1 to max bytes, blocking for the first; EINTR repeated;
// end of input and errors raise "read"
std::string read_some(int fd, std::size_t max);

// What a wait ended with; each wait says which of these it gives.
enum class WaitEnd {
  Input,     // bytes to read (for a key reader: a key to take)
  Woken,     // the wake descriptor: another thread asked the run to look at its state
  Signal,    // the host's signal descriptor, or a signal that cut the wait short
  TimedOut,  // the limit passed
  HungUp,    // only an error, a hang-up or an invalid descriptor was reported
  Changed,   // the window size differs from the one drawn for, or raw mode was lost
};
// Waits up to timeout_ms (-1: no limit) for fd to be readable: Input,
// TimedOut or HungUp. A signal does not restart the limit.
WaitEnd wait_for_input(int fd, int timeout_ms);
// The wait of an editing run for fd, also watching wake_fd (-1: none),
// which other threads make readable, and signal_fd (-1: none), which a
// host's signal handler makes readable: Input before Woken before Signal
// when several are, or TimedOut; with a wake_fd, a signal that interrupts
// the wait is Signal too. A hang-up raises "read" (poll would report it at
// once for ever).
WaitEnd wait_for_key(int fd, int wake_fd, int timeout_ms, int signal_fd = -1);

// writes every byte to fd, waiting as a blocking write would when fd was left
// non-blocking; partial writes continued, EINTR retried, errors raise "write"
void write_or_fail(int fd, std::string_view bytes);

}  // namespace input

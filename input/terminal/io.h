// Reading and writing the terminal's descriptors with time limits, and the
// system-call error convention.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace input {

// Raises std::runtime_error("<what>: <strerror(errno)>").
[[noreturn]] void fail_with_errno(const char* what);

// Reads wait with poll when the descriptor was left non-blocking.

// what is there, 1 to max bytes, blocking for the first; EINTR repeated;
// end of input and errors raise "read"
std::string read_some(int fd, std::size_t max);
// waits up to timeout_ms (-1: no limit) for fd to be readable; a signal does
// not restart the limit; HungUp when only an error, hang-up or invalid
// descriptor is reported
enum class WaitResult { Readable, TimedOut, HungUp };
WaitResult wait_for_input(int fd, int timeout_ms);
// The wait of an editing run for fd, also watching wake_fd (-1: none),
// which other threads make readable, and signal_fd (-1: none), which a
// host's signal handler makes readable: Key before Woken before Signal when
// several are; with a wake_fd, a signal that interrupts the wait is Signal
// too. A hang-up raises "read" (poll would report it at once for ever).
enum class Ready { Key, Woken, Signal, TimedOut };
Ready wait_for_key(int fd, int wake_fd, int timeout_ms, int signal_fd = -1);

// writes every byte to fd; partial writes continued, EINTR retried, errors raise "write"
void write_or_fail(int fd, std::string_view bytes);

}  // namespace input

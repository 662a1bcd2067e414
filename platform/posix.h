// Small POSIX helpers shared by the editor and the clipboard: a signal
// never turns into an error, a short write never loses bytes, and a wait cut
// by a signal goes on with what is left of its limit.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <span>
#include <string_view>

namespace platform {

using Clock = std::chrono::steady_clock;

// calls call() again while it fails with EINTR; its last result
template <typename Call>
auto retry_on_eintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// writes every byte to fd, continuing partial writes and waiting for a
// non-blocking fd to take more; false on an error or a write that makes no
// progress (errno says which; EIO for the latter)
bool write_all(int fd, std::string_view bytes);

// whole milliseconds until deadline, rounded up so that a poll never wakes
// just before it; 0 once it has passed; at most INT_MAX
int ms_left(Clock::time_point deadline);

// poll(2) over fds until one is ready or the deadline passes; a signal
// (EINTR) polls again for what is left of the time. poll's result: 0 at the
// deadline, -1 for an error other than EINTR (errno says which).
int poll_until(std::span<pollfd> fds, Clock::time_point deadline);
// the same for a limit in milliseconds from now; a negative one: no limit
int poll_within(std::span<pollfd> fds, int timeout_ms);

// true when PATH holds an executable of that name (access X_OK); an empty
// entry means the current directory; no default path
bool command_exists(std::string_view name);

}  // namespace platform

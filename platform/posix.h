// Small POSIX helpers shared by the editor and the clipboard: a signal
// never turns into an error, a short write never loses bytes, and a wait cut
// by a signal goes on with what is left of its limit.
#pragma once

#include <cerrno>
#include <chrono>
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

// true when PATH holds an executable of that name (access X_OK); an empty
// entry means the current directory; no default path
bool command_exists(std::string_view name);

}  // namespace platform

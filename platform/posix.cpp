#include "platform/posix.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace platform {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Left non-blocking by another program sharing the file (asyncio's
      // pipe reader on stdin is one): wait as a blocking write would.
      pollfd p{fd, POLLOUT, 0};
      if (poll_within({&p, 1}, -1) < 0) return false;
      continue;
    }
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int ms_left(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // Clamped before the cast: a deadline 30 days off is 2,592,000,000 ms, more than an int holds.
  return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

int poll_until(std::span<pollfd> fds, Clock::time_point deadline) {
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), ms_left(deadline));
    if (n != -1 || errno != EINTR) return n;
  }
}

int poll_within(std::span<pollfd> fds, int timeout_ms) {
  if (timeout_ms < 0) return retry_on_eintr([&] { return ::poll(fds.data(), fds.size(), -1); });
  return poll_until(fds, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

bool command_exists(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || path[0] == '\0' || name.empty()) return false;
  std::string_view entries(path);
  for (;;) {
    const auto colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    // An empty entry is the current directory; a "/" is added even after one.
    std::string candidate = entry.empty() ? std::string(name) : std::string(entry) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    // Tested after the lookup, so the empty entry behind a trailing colon is still tried.
    if (colon == std::string_view::npos) return false;
    entries.remove_prefix(colon + 1);
  }
}

}  // namespace platform

#include "input/terminal/io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/posix.h"

namespace input {

void fail_with_errno(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// reading

namespace {

// one read(2) into buffer: at least one byte; end of input and errors raise
std::size_t read_once(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = platform::retry_on_eintr([&] { return read(fd, buffer, size); });
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      // end of input: the terminal is gone; errno would hold a stale value
      errno = EIO;
      fail_with_errno("read");
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) fail_with_errno("read");
    // another program left the terminal non-blocking: wait as a blocking read would
    pollfd p{fd, POLLIN, 0};
    if (platform::poll_within({&p, 1}, -1) < 0) fail_with_errno("poll");
  }
}

}  // namespace

std::string read_some(int fd, std::size_t max) {
  std::string out;
  if (max == 0) return out;
  out.resize(max);
  out.resize(read_once(fd, out.data(), max));
  return out;
}

WaitEnd wait_for_input(int fd, int timeout_ms) {
  // After a signal only what is left of the limit is waited for: signals
  // that keep coming faster than the limit must not stretch it for ever.
  pollfd p{fd, POLLIN, 0};
  const int n = platform::poll_within({&p, 1}, timeout_ms);
  if (n < 0) fail_with_errno("poll");
  if (n == 0) return WaitEnd::TimedOut;
  if (p.revents & POLLIN) return WaitEnd::Input;
  return WaitEnd::HungUp;  // POLLERR, POLLHUP or POLLNVAL
}

WaitEnd wait_for_key(int fd, int wake_fd, int timeout_ms, int signal_fd) {
  // poll passes over a negative descriptor
  pollfd p[3] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  // A run's wait ends at a signal: the host may have handlers to run.
  // Otherwise only what is left of the limit is waited for after one:
  // signals that keep coming faster than the limit must not stretch it.
  const int n = wake_fd >= 0 ? poll(p, 3, timeout_ms) : platform::poll_within(p, timeout_ms);
  if (n < 0 && errno == EINTR) return WaitEnd::Signal;
  if (n < 0) fail_with_errno("poll");
  if (n == 0) return WaitEnd::TimedOut;
  if (p[0].revents & POLLIN) return WaitEnd::Input;
  if (p[0].revents != 0) {
    // POLLERR, POLLHUP or POLLNVAL: the terminal is gone and poll will say
    // so at once for ever; treating it as a quiet wait would spin.
    errno = EIO;
    fail_with_errno("read");
  }
  // a negative descriptor's revents are 0
  if (p[1].revents != 0) return WaitEnd::Woken;
  return WaitEnd::Signal;
}

// writing

void write_or_fail(int fd, std::string_view bytes) {
  if (!platform::write_all(fd, bytes)) fail_with_errno("write");
}

}  // namespace input

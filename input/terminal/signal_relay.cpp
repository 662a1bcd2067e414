#include "input/terminal/signal_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "input/terminal/io.h"
#include "platform/posix.h"

namespace input {

SignalRelay::SignalRelay() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fail_with_errno("pipe");
  read_end_ = fds[0];
  write_end_ = fds[1];
}

SignalRelay::~SignalRelay() {
  ::close(read_end_);
  ::close(write_end_);
}

bool SignalRelay::pass_on() const noexcept {
  const int saved = errno;
  bool arrived = false;
  char buffer[256];
  for (;;) {
    const ssize_t n = platform::retry_on_eintr([&] { return ::read(read_end_, buffer, sizeof buffer); });
    if (n <= 0) break;
    arrived = true;
    if (forward_ >= 0) {
      (void)platform::retry_on_eintr([&] { return ::write(forward_, buffer, static_cast<std::size_t>(n)); });
    }
  }
  errno = saved;
  return arrived;
}

}  // namespace input

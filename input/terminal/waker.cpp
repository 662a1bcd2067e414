#include "input/terminal/waker.h"

#include <fcntl.h>
#include <unistd.h>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"
#include "platform/posix.h"

namespace input {

Waker::Waker() {
  int fds[2];
  // Non-blocking both ways: a full pipe already wakes, and clearing it
  // stops at empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fail_with_errno("pipe");
  read_end_ = fds[0];
  write_end_ = fds[1];
}

Waker::~Waker() {
  ::close(read_end_);
  ::close(write_end_);
}

void Waker::wake() const noexcept {
  const char byte = 1;
  const int saved = errno;  // a signal handler must leave errno as it found it
  (void)platform::retry_on_eintr([&] { return ::write(write_end_, &byte, 1); });
  errno = saved;
}

void Waker::clear() const noexcept {
  char buffer[64];
  while (platform::retry_on_eintr([&] { return ::read(read_end_, buffer, sizeof buffer); }) > 0) {
  }
}

}  // namespace input

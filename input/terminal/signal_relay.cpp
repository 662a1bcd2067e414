/*
 * Drains the relay's pipe in chunks of up to 256 bytes, copying each to the forward descriptor if
 * one is set.
 */
#include "input/terminal/signal_relay.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix.h"

namespace input {

bool SignalRelay::pass_on() const noexcept {
  const int saved = errno;
  bool arrived = false;
  char buffer[256];
  for (;;) {
    const ssize_t n = platform::retry_on_eintr([&] { return ::read(pipe_.fd(), buffer, sizeof buffer); });
    // The usual way out: an empty non-blocking pipe gives -1 with EAGAIN, which the restored errno
    // hides from the caller.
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

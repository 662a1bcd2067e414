// The keys of one editing run, read from its terminal: the waits and reads
// around the key decoder, and the bytes read ahead of need.
#pragma once

#include <optional>
#include <string>

#include "input/keys/keys.h"
#include "input/terminal/io.h"
#include "input/terminal/terminal.h"
#include "platform/posix.h"

namespace input {

class KeyReader {
 public:
  // handed_over: bytes an earlier run read and left unused, read first
  explicit KeyReader(int fd, std::string handed_over = {});

  // Waits up to timeout_ms for a key: true at once when bytes are held that
  // were not looked at yet, and when the time for the rest of an unfinished
  // key has passed (it is then decided as it stands). A terminal that hung
  // up raises "read".
  bool wait(int timeout_ms);
  // the same, also watching wake_fd and signal_fd (see wait_for_key)
  WaitEnd wait(int timeout_ms, int wake_fd, int signal_fd = -1);
  // The next key or reply among the bytes held or readable now, without
  // waiting; none when no more are there, or when the last one is
  // unfinished: the waits decide it once its rest comes or its time passes.
  std::optional<InputEvent> next();
  // a key is begun and waits for the rest of its bytes
  bool unfinished() const { return decide_at_.has_value(); }
  // While the keys held must wait (a submit waiting for its paste, a Tab
  // for its completer): waits up to timeout_ms for more input (or wake_fd,
  // signal_fd) and looks for Ctrl+C among the keys held, taking no other:
  // true when there is one; the keys before it are dropped, those after it
  // kept. A terminal that hung up raises "read".
  bool wait_for_interrupt(int timeout_ms, int wake_fd, int signal_fd = -1);
  // the bytes read and not taken as keys, for the next run's reader
  std::string take_unread() {
    decide_at_.reset();
    return decoder_.take_unread();
  }

 private:
  bool take_held_interrupt();  // Ctrl+C among the keys held: taken, with those before it

  int fd_;
  KeyDecoder decoder_;
  // When the unfinished key held is decided as it stands. Kept here, not
  // waited for in next(): a slow link's wait is long, and the run goes on
  // drawing and taking signals meanwhile.
  std::optional<platform::Clock::time_point> decide_at_;
};

}  // namespace input

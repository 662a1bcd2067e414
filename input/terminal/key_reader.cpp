#include "input/terminal/key_reader.h"

#include <utility>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"

namespace input {

namespace {

// large reads: a burst or a paste of megabytes must not cost a call per byte
constexpr std::size_t read_chunk_bytes = 64 * 1024;

}  // namespace

KeyReader::KeyReader(int fd, std::string handed_over) : fd_(fd) { decoder_.feed(handed_over); }

bool KeyReader::fill(int timeout_ms) {
  if (wait_for_input(fd_, timeout_ms) != WaitResult::Readable) return false;
  decoder_.feed(read_some(fd_, read_chunk_bytes));
  return true;
}

bool KeyReader::readable_within(int timeout_ms) { return wait_for_key(fd_, -1, timeout_ms) == Ready::Key; }

bool KeyReader::wait(int timeout_ms) { return decoder_.pending_bytes() > 0 || readable_within(timeout_ms); }

Ready KeyReader::wait(int timeout_ms, int wake_fd, int signal_fd) {
  if (decoder_.pending_bytes() > 0) return Ready::Key;
  return wait_for_key(fd_, wake_fd, timeout_ms, signal_fd);
}

std::optional<KeyEvent> KeyReader::next() {
  for (;;) {
    if (auto event = decoder_.next()) return event;
    const int wait_ms = decoder_.wait_ms();
    if (wait_ms < 0) {
      // nothing held: only what has already arrived belongs to this burst
      if (!fill(0)) return std::nullopt;
    } else if (!fill(wait_ms)) {
      decoder_.timeout();
    }
  }
}

bool KeyReader::wait_for_interrupt(int timeout_ms, int wake_fd, int signal_fd) {
  if (wait_for_key(fd_, wake_fd, timeout_ms, signal_fd) != Ready::Key) return false;
  decoder_.feed(read_some(fd_, read_chunk_bytes));
  // a copy decodes ahead: the held keys stay as they are unless Ctrl+C is among them
  KeyDecoder ahead = decoder_;
  while (auto event = ahead.next()) {
    if (event->key == Key::CtrlC) {
      decoder_ = std::move(ahead);
      return true;
    }
  }
  return false;
}

}  // namespace input

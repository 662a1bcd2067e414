#include "input/terminal/key_reader.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"

namespace input {

namespace {

// large reads: a burst or a paste of megabytes must not cost a call per byte
constexpr std::size_t read_chunk_bytes = 64 * 1024;

}  // namespace

KeyReader::KeyReader(int fd, std::string handed_over) : fd_(fd) { decoder_.feed(handed_over); }

bool KeyReader::wait(int timeout_ms) { return wait(timeout_ms, -1) == WaitEnd::Input; }

WaitEnd KeyReader::wait(int timeout_ms, int wake_fd, int signal_fd) {
  if (!decide_at_) {
    if (decoder_.pending_bytes() > 0) return WaitEnd::Input;
    return wait_for_key(fd_, wake_fd, timeout_ms, signal_fd);
  }
  const int left = platform::ms_left(*decide_at_);
  const WaitEnd end = wait_for_key(fd_, wake_fd, timeout_ms >= 0 ? std::min(timeout_ms, left) : left, signal_fd);
  if (end == WaitEnd::TimedOut && platform::Clock::now() >= *decide_at_) {
    decoder_.timeout();
    decide_at_.reset();
    return WaitEnd::Input;
  }
  return end;
}

std::optional<InputEvent> KeyReader::next() {
  // one object, returned from every exit: the key is not moved on its way out
  std::optional<InputEvent> event = decoder_.next();
  for (; !event; event = decoder_.next()) {
    const WaitEnd now = wait_for_input(fd_, 0);
    if (now == WaitEnd::Input) {
      // the rest may be among these: its wait starts again
      decoder_.feed(read_some(fd_, read_chunk_bytes));
      decide_at_.reset();
      continue;
    }
    const int wait_ms = decoder_.wait_ms();
    if (wait_ms < 0) return event;
    // a terminal that hung up sends no rest
    if (now == WaitEnd::HungUp || (decide_at_ && platform::Clock::now() >= *decide_at_)) {
      decoder_.timeout();
      decide_at_.reset();
      continue;
    }
    if (!decide_at_) decide_at_ = platform::Clock::now() + std::chrono::milliseconds(wait_ms);
    return event;
  }
  decide_at_.reset();
  return event;
}

bool KeyReader::wait_for_interrupt(int timeout_ms, int wake_fd, int signal_fd) {
  // one already held (read with the key that began the wait) ends it at once
  if (take_held_interrupt()) return true;
  if (wait_for_key(fd_, wake_fd, timeout_ms, signal_fd) != WaitEnd::Input) return false;
  decoder_.feed(read_some(fd_, read_chunk_bytes));
  decide_at_.reset();
  return take_held_interrupt();
}

bool KeyReader::take_held_interrupt() {
  // a copy decodes ahead: the held keys stay as they are unless Ctrl+C is among them
  KeyDecoder ahead = decoder_;
  while (auto event = ahead.next()) {
    const KeyEvent* key = std::get_if<KeyEvent>(&*event);
    if (key != nullptr && key->key == Key::CtrlC) {
      decoder_ = std::move(ahead);
      decide_at_.reset();
      return true;
    }
  }
  return false;
}

}  // namespace input

#include "input/terminal/keyboard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"

namespace input {

namespace {

// What the terminal answered to an earlier run of the process: it is the
// same terminal, and asking again would leave answers to arrive after a
// quick run, as typed bytes for whoever reads next.
constexpr int unknown = -1;
std::atomic<int> known_keyboard{unknown};
std::atomic<bool> known_synchronized{false};  // meaningful once the keyboard is known

const char* from_environment(const char* name) { return std::getenv(name); }

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

std::string_view keyboard_on(Keyboard keyboard) {
  switch (keyboard) {
    case Keyboard::Kitty:
      // disambiguate escape codes (1), with the base layout's key (4) so that
      // Ctrl+C is Ctrl+C on a Cyrillic or Greek layout too
      return "\x1b[>5u";
    case Keyboard::ModifyOtherKeys:
      // level 1: Shift+Enter and Ctrl+Enter arrive apart, and every other key
      // as it always did (level 2 turns Ctrl+C and Shift+letter into
      // sequences too, which nothing here needs)
      return "\x1b[>4;1m";
    case Keyboard::Legacy:
      break;
  }
  return {};
}

std::string_view keyboard_off(Keyboard keyboard) {
  switch (keyboard) {
    case Keyboard::Kitty:
      return "\x1b[<u";  // pops what the run pushed, whatever was below it
    case Keyboard::ModifyOtherKeys:
      return "\x1b[>4m";  // the terminal's own default again
    case Keyboard::Legacy:
      break;
  }
  return {};
}

Keyboard keyboard_without_kitty(const char* (*lookup)(const char*)) {
  if (set(lookup("TMUX"))) return Keyboard::ModifyOtherKeys;
  // xterm sets XTERM_VERSION; others that call themselves xterm in TERM
  // do not all take the request quietly
  if (set(lookup("XTERM_VERSION"))) return Keyboard::ModifyOtherKeys;
  return Keyboard::Legacy;
}

bool keyboard_wanted(const char* (*lookup)(const char*)) {
  const char* legacy = lookup("KOVA_PROMPT_LEGACY_KEYS");
  return !set(legacy) || std::strcmp(legacy, "0") == 0;
}

KeyboardMode::KeyboardMode(int fd, bool ask) : fd_(fd) {
  if (!ask) return;
  const int known = known_keyboard.load();
  if (known != unknown) {
    synchronized_ = known_synchronized.load();
    choose(static_cast<Keyboard>(known));  // the run switches it on
    return;
  }
  std::string query(synchronized_output_query);
  query += keyboard_query;
  write_or_fail(fd_, query);
  deciding_ = true;
}

KeyboardMode::~KeyboardMode() {
  try {
    if (on_) write_or_fail(fd_, keyboard_off(keyboard_));
  } catch (...) {
  }
}

bool KeyboardMode::on_reply(const Reply& reply) {
  if (!deciding_) return false;
  // 1 set, 2 reset: the terminal has the mode; 0 it does not know it, 3 and 4 fixed
  if (reply.kind == Reply::Kind::SynchronizedOutput) synchronized_ = reply.setting == 1 || reply.setting == 2;
  if (reply.kind == Reply::Kind::KeyboardFlags) return choose(Keyboard::Kitty);
  if (reply.kind == Reply::Kind::DeviceAttributes) return choose(keyboard_without_kitty(from_environment));
  return false;
}

bool KeyboardMode::choose(Keyboard keyboard) {
  deciding_ = false;
  keyboard_ = keyboard;
  known_synchronized.store(synchronized_);
  known_keyboard.store(static_cast<int>(keyboard));
  return keyboard != Keyboard::Legacy;
}

void KeyboardMode::step_out() {
  if (!on_) return;
  write_or_fail(fd_, keyboard_off(keyboard_));
  on_ = false;
}

void KeyboardMode::switch_on() {
  if (on_ || keyboard_ == Keyboard::Legacy) return;
  write_or_fail(fd_, keyboard_on(keyboard_));
  on_ = true;
}

}  // namespace input

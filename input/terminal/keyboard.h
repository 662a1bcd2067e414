// The enhanced keyboard of one run: asked for at its start, switched on
// where the terminal says it has one, switched off on every way out. With it
// Shift+Enter and Ctrl+Enter arrive apart from Enter.
#pragma once

#include <string_view>

#include "input/keys/keys.h"

namespace input {

enum class Keyboard { Legacy, Kitty, ModifyOtherKeys };

// The kitty protocol's flags query, then the device attributes request as a
// sentinel: a terminal that answers the first speaks the protocol; every
// terminal answers the second.
inline constexpr std::string_view keyboard_query = "\x1b[?u\x1b[c";
// Asked just before it, in the same write: whether the terminal draws a
// synchronized update at once (an answer comes before the sentinel's, or
// none at all).
inline constexpr std::string_view synchronized_output_query = "\x1b[?2026$p";
// the bytes that switch a keyboard on / off ("" for Legacy)
std::string_view keyboard_on(Keyboard keyboard);
std::string_view keyboard_off(Keyboard keyboard);

// Where the terminal has no kitty protocol: xterm's modifyOtherKeys where it
// is understood (xterm itself; tmux, which then sends the keys it can tell
// apart, and asks the terminal outside for them when its extended-keys
// option is on), otherwise the legacy keys. lookup returns an environment
// variable's value or nullptr.
Keyboard keyboard_without_kitty(const char* (*lookup)(const char*));
// false when KOVA_PROMPT_LEGACY_KEYS is set to anything but "" or "0": the
// user keeps the legacy keyboard and nothing is asked
bool keyboard_wanted(const char* (*lookup)(const char*));

// The keyboard of one run on descriptor fd: when asked to, the constructor
// writes the query (or takes the answer an earlier run of the process got);
// the terminal's replies decide it.
class KeyboardMode {
 public:
  KeyboardMode(int fd, bool ask);  // "write" errors raise
  ~KeyboardMode();                // off again, errors ignored
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;

  // A reply of the terminal (its keyboard flags, synchronized output's
  // setting, its device attributes; others are not looked at): true when it
  // chose a keyboard to switch on, which switch_on() then does. Replies
  // after the choice, or to an earlier run's query, change nothing.
  bool on_reply(const Reply& reply);
  // the questions are out and no answer decided yet
  bool asking() const { return deciding_; }
  // the terminal said it draws synchronized updates (false until it did)
  bool synchronized_output() const { return synchronized_; }
  // on (once chosen), and off while someone else has the terminal
  void switch_on();
  void step_out();
  // What switches the chosen keyboard off, whether it is on yet or not: a
  // signal may come between the choice and the bytes that switch it on,
  // and switching off one that is not on changes nothing.
  std::string_view off_bytes() const { return keyboard_off(keyboard_); }

 private:
  bool choose(Keyboard keyboard);

  int fd_;
  bool deciding_ = false;  // asked, and no answer decided yet
  Keyboard keyboard_ = Keyboard::Legacy;
  bool synchronized_ = false;
  bool on_ = false;
};

}  // namespace input

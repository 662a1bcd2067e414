// Keys the editor dispatches on, and the decoding of input bytes into them.
#pragma once

#include <string>
#include <string_view>

namespace input {

// The values are fixed: the editor core dispatches on them.
enum class Key : int {
  Text = 0,
  Enter = 1,
  Backspace = 2,
  CtrlC = 3,
  CtrlN = 4,
  CtrlD = 5,
  CtrlV = 6,
  CtrlShiftV = 7,
  DeleteWord = 8,
  Left = 9,
  Right = 10,
  // 11 and 12 are never produced
  CtrlLeft = 13,
  CtrlRight = 14,
  CtrlUp = 15,
  CtrlDown = 16,
  Up = 17,
  Down = 18,
  Home = 19,
  End = 20,
  CtrlA = 21,
  CtrlE = 22,
  CtrlU = 23,
  CtrlK = 24,
  CtrlDelete = 25,
  Delete = 26,
  Unrecognized = 27,
  // text pasted by the terminal in bracketed paste mode, whole: its line
  // breaks and control bytes are text, not keys
  Paste = 28,
  PageUp = 29,
  PageDown = 30,
  CtrlZ = 31,   // suspend, as a shell job
  Undo = 32,    // Ctrl+_ (what Ctrl+/ and Ctrl+- send on most terminals)
  CtrlY = 33,   // yank
  CtrlG = 34,   // external editor
  CtrlX = 35,   // prefix: Ctrl+X Ctrl+E opens the external editor
};

struct KeyEvent {
  Key key = Key::Unrecognized;
  std::string text;  // the bytes of a Text or Paste event, empty otherwise
  bool operator==(const KeyEvent&) const = default;
};

// Reads exactly one key from fd (descriptor 0 in the editor), waiting 20 ms for
// the byte after ESC and 10 ms for each later byte of a sequence. ESC [ 200 ~
// starts a paste: everything up to ESC [ 201 ~ is one Paste event, read
// without those limits; a paste that stops for a second without its end is
// taken as it stands.
KeyEvent read_key(int fd = 0);

// the bytes after ESC that start a paste, and the whole sequence that ends it
inline constexpr std::string_view paste_start_sequence = "[200~";
inline constexpr std::string_view paste_end_sequence = "\x1b[201~";
inline constexpr int paste_silence_ms = 1000;

// Classifies the bytes S that followed an ESC (S may be empty: a lone ESC).
KeyEvent classify_escape(std::string_view s);

}  // namespace input

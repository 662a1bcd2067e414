// Keys the editor dispatches on, the terminal's replies that come among
// them, and the decoding of input bytes into both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace input {

// What the user pressed, named by the key, not by what it does: the run
// decides that. The values are fixed: the editor core dispatches on them.
enum class Key : int {
  Text = 0,
  Enter = 1,
  Backspace = 2,
  CtrlC = 3,
  CtrlN = 4,
  CtrlD = 5,
  CtrlV = 6,
  CtrlShiftV = 7,
  CtrlW = 8,  // also Ctrl+H, Alt+Backspace and Ctrl+Backspace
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
  // the terminal's bracketed paste, whole: its line breaks and control
  // bytes are text, not keys
  BracketedPaste = 28,
  PageUp = 29,
  PageDown = 30,
  CtrlZ = 31,   // suspend, as a shell job
  CtrlUnderscore = 32,  // Ctrl+_: what Ctrl+/ and Ctrl+- send on most terminals
  CtrlY = 33,   // yank
  CtrlG = 34,   // external editor
  CtrlX = 35,   // prefix: Ctrl+X Ctrl+E opens the external editor
  AltEnter = 36,
  // 37 and 38 are never produced: the terminal's replies (Reply)
  CtrlR = 39,     // history search: older match
  CtrlS = 40,     // history search: newer match (IXON is off, so it arrives)
  Tab = 41,       // completion
  ShiftTab = 42,  // completion menu: previous candidate
  Escape = 43,    // a lone ESC: leaves a search or the completion menu
  // 44 and 45 are never produced: the terminal's replies (Reply)
  // keys that do nothing unless the host binds them
  CtrlB = 46,
  CtrlF = 47,
  CtrlL = 48,
  CtrlO = 49,
  CtrlP = 50,
  CtrlQ = 51,  // IXON is off: no flow control takes it
  CtrlT = 52,
  Insert = 53,
  F1 = 54,  // F2..F12 follow
  F12 = 65,
  ShiftEnter = 66,  // where the terminal tells it from Enter
  CtrlEnter = 67,
  // Alt with a lower-case letter or a digit: it types the key (its text)
  // unless the host binds it
  AltA = 68,  // AltB..AltZ follow
  AltZ = 93,
  Alt0 = 94,  // Alt1..Alt9 follow
  Alt9 = 103,
};

// Alt with the key typing c, when c is a lower-case letter or a digit
std::optional<Key> alt_key(char c);

struct KeyEvent {
  Key key = Key::Unrecognized;
  std::string text;  // the bytes of a Text or BracketedPaste event, or what an Alt key types; empty otherwise
  bool operator==(const KeyEvent&) const = default;
};

// An answer of the terminal to a question the run asked. It comes among the
// keys whenever the terminal writes it, and is no key: nothing binds it and
// it never reaches the text.
struct Reply {
  enum class Kind {
    KeyboardFlags,     // ESC [ ? <flags> u: the terminal speaks the kitty keyboard protocol
    DeviceAttributes,  // ESC [ ? <params> c: every terminal answers ESC [ c
    // ESC [ ? 2026 ; <setting> $ y: whether the terminal draws the bytes
    // between ESC [ ? 2026 h and ESC [ ? 2026 l at once (answer to
    // ESC [ ? 2026 $ p)
    SynchronizedOutput,
    // ESC [ <row> ; <column> R: where the cursor is (answer to ESC [ 6 n).
    // Shift+F3 sends ESC [ 1 ; 2 R on some terminals: a reply, as no
    // modified function key is named.
    CursorPosition,
  };
  Kind kind = Kind::DeviceAttributes;
  unsigned flags = 0;    // KeyboardFlags: the kitty keyboard flags in force
  unsigned setting = 0;  // SynchronizedOutput: 1 set, 2 reset, 0 not known, 3 and 4 fixed
  unsigned row = 0;      // CursorPosition, from 1
  unsigned column = 0;   // CursorPosition, from 1
  bool operator==(const Reply&) const = default;
};

// what the decoder hands out, in the order the bytes came
using InputEvent = std::variant<KeyEvent, Reply>;

// the bytes after ESC that start a paste, and the whole sequence that ends it
inline constexpr std::string_view paste_start_sequence = "[200~";
inline constexpr std::string_view paste_end_sequence = "\x1b[201~";

// How long to wait for the rest of an unfinished key before deciding it as
// it stands. A lone Escape is told at once; a key begun gets the time a slow
// link (SSH over a poor network, a serial line) may leave between two of its
// pieces, as readline gives a key sequence.
inline constexpr int escape_wait_ms = 20;     // after ESC: tells a lone Escape from a sequence
inline constexpr int sequence_wait_ms = 500;  // past ESC [ or ESC O
inline constexpr int character_wait_ms = 500; // the rest of a UTF-8 character
inline constexpr int paste_silence_ms = 1000;  // a paste whose end never comes

// Turns input bytes into keys and replies, with no I/O: fed bytes, and told
// when a wait for more has passed. The bytes of a key that is not complete
// yet stay until more come or timeout() is called.
class KeyDecoder {
 public:
  // appends bytes read from the terminal
  void feed(std::string_view bytes);
  // the next complete key or reply, removed from the bytes; none when more
  // are needed
  std::optional<InputEvent> next();
  // after next() gave none: how long to wait for more bytes before calling
  // timeout(); -1 when no bytes are pending
  int wait_ms() const;
  // the wait passed: the pending bytes are one key as they stand
  void timeout();
  // bytes fed and not yet returned as keys
  std::size_t pending_bytes() const { return bytes_.size() - pos_; }
  // takes those bytes, leaving the decoder empty; allocates nothing
  std::string take_unread();

 private:
  // the next `length` bytes are decoded
  void consume(std::size_t length);

  std::string bytes_;
  std::size_t pos_ = 0;
  // bytes_ up to here are final: the time for more has passed
  std::size_t final_end_ = 0;
  // a paste whose end marker is not in yet: it is searched from here on
  std::size_t paste_scan_ = 0;
  // what the last next() that gave none asked to wait
  int wait_ms_ = -1;
};

}  // namespace input

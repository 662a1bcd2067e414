// Decoding of input bytes into keys.
//
// What terminals send, with ESC for 0x1B (S is everything after the ESC):
//   ESC                       a lone Escape press: nothing follows within 20 ms
//   ESC <byte>                Alt+key: the key's own byte (127 or 8: Alt+Backspace)
//   ESC [ <params> <final>    CSI: params are digits and ';', e.g. ESC [ 1 ; 5 C
//   ESC O <final>             SS3: cursor keys and Home/End in application mode
//   ESC [ <code> ; <mod> u    CSI-u: a key by its code point; mod 5 Ctrl, 6 Ctrl+Shift
// Modifiers ride in the params: ";5" (or a bare "5", as in ESC [ 5 A) means Ctrl.
// Only ~ u A B C D end a sequence early; other finals (H, F, P, Z) end it by
// the 10 ms silence after them.
//   ESC [ 200 ~ <text> ESC [ 201 ~   a paste, in bracketed paste mode
#include "input/keys.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "input/terminal.h"
#include "input/text_units.h"

namespace input {

namespace {

// control bytes that are keys by themselves
struct ByteKey {
  unsigned char byte;
  Key key;
};
constexpr ByteKey byte_keys[] = {
    {1, Key::CtrlA},        // start of line
    {3, Key::CtrlC},        // interrupt (ISIG is off, so it arrives as a byte)
    {4, Key::CtrlD},
    {5, Key::CtrlE},        // end of line
    {7, Key::CtrlG},        // external editor
    {8, Key::DeleteWord},   // Ctrl+H: what many terminals send for Ctrl+Backspace
    {10, Key::Enter},       // LF
    {11, Key::CtrlK},       // delete to end of line
    {13, Key::Enter},       // CR: ICRNL is off, so Enter arrives as CR
    {14, Key::CtrlN},
    {21, Key::CtrlU},       // delete to start of line
    {22, Key::CtrlV},       // paste
    {23, Key::DeleteWord},  // Ctrl+W
    {24, Key::CtrlX},
    {25, Key::CtrlY},       // yank
    {26, Key::CtrlZ},       // suspend (ISIG is off)
    {31, Key::Undo},        // Ctrl+_, also Ctrl+/ and Ctrl+-
    {127, Key::Backspace},  // DEL: what the Backspace key sends
};

constexpr unsigned char escape_byte = 0x1b;
constexpr int first_byte_wait_ms = 20;  // after ESC: tells a lone Escape from a sequence
constexpr int next_byte_wait_ms = 10;   // inside a sequence, which arrives in one burst
constexpr int max_sequence_bytes = 24;  // after "[" or "O"; a garbled sequence must end

bool ends_sequence(unsigned char b) {
  return b == '~' || b == 'u' || b == 'A' || b == 'B' || b == 'C' || b == 'D';
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Ctrl+Backspace in CSI-u form: "[" then the number 127 or 8, then ";5".
bool is_csi_u_ctrl_backspace(std::string_view s) {
  if (!s.starts_with('[') || !s.ends_with('u')) return false;
  std::size_t i = 1;
  unsigned long number = 0;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (number < 1000) number = number * 10 + static_cast<unsigned long>(s[i] - '0');  // stays small
    digits = true;
    ++i;
  }
  return digits && (number == 127 || number == 8) && s.substr(i).starts_with(";5");
}

// number of bytes of a UTF-8 character from its lead byte; stray bytes stand alone
std::size_t utf8_length(unsigned char lead) { return std::max<std::size_t>(utf8_sequence_length(lead), 1); }

KeyEvent key(Key k) { return KeyEvent{k, {}}; }

// large reads: a paste of megabytes must not cost a system call per byte
constexpr std::size_t paste_chunk_bytes = 64 * 1024;

KeyEvent read_paste(int fd) {
  KeyEvent event{Key::Paste, {}};
  std::string& text = event.text;
  for (;;) {
    // a terminal that never sends the end: keep what came
    if (!wait_readable(fd, paste_silence_ms)) return event;
    // the end marker may straddle two reads
    const std::size_t from = text.size() < paste_end_sequence.size() ? 0 : text.size() - paste_end_sequence.size() + 1;
    text += read_some(fd, paste_chunk_bytes);
    const std::size_t end = text.find(paste_end_sequence, from);
    if (end != std::string::npos) {
      // keys typed after the paste may have come in the same read
      unread_bytes(fd, std::string_view(text).substr(end + paste_end_sequence.size()));
      text.resize(end);
      return event;
    }
  }
}

}  // namespace

KeyEvent classify_escape(std::string_view s) {
  if (s.empty()) return key(Key::Unrecognized);  // lone Escape
  if (s == "\x7f" || s == "\x08") return key(Key::DeleteWord);  // Alt+Backspace
  if (is_csi_u_ctrl_backspace(s)) return key(Key::DeleteWord);
  const char last = s.back();
  if (last == 'A' || last == 'B' || last == 'C' || last == 'D') {
    const bool ctrl = contains(s, ";5") || contains(s, "[5");
    switch (last) {
      case 'A': return key(ctrl ? Key::CtrlUp : Key::Up);
      case 'B': return key(ctrl ? Key::CtrlDown : Key::Down);
      case 'C': return key(ctrl ? Key::CtrlRight : Key::Right);
      default: return key(ctrl ? Key::CtrlLeft : Key::Left);
    }
  }
  // 86 and 118 are the code points of V and v
  if (last == 'u' && (contains(s, "86;") || contains(s, "118;"))) {
    return key(contains(s, ";6u") ? Key::CtrlShiftV : Key::CtrlV);
  }
  if (last == 'H') return key(Key::Home);
  if (s.starts_with("[1~") || s.starts_with("[7~")) return key(Key::Home);  // VT220 and rxvt
  if (last == 'F') return key(Key::End);
  if (s.starts_with("[4~") || s.starts_with("[8~")) return key(Key::End);
  if (s == "[5~") return key(Key::PageUp);
  if (s == "[6~") return key(Key::PageDown);
  if (s.starts_with('[') && last == '~') {
    if (s.starts_with("[3;5~")) return key(Key::CtrlDelete);
    if (s.starts_with("[3")) return key(Key::Delete);
    return key(Key::Unrecognized);
  }
  if (s.starts_with('[') || s.starts_with('O')) return key(Key::Unrecognized);
  // Alt+key types the key: the single byte after the ESC
  return KeyEvent{Key::Text, std::string(s)};
}

KeyEvent read_key(int fd) {
  const unsigned char b = read_byte(fd);
  for (const ByteKey& entry : byte_keys) {
    if (entry.byte == b) return key(entry.key);
  }
  if (b == escape_byte) {
    std::string s;
    unsigned char next = 0;
    if (read_byte_within(fd, first_byte_wait_ms, next)) {
      s.push_back(static_cast<char>(next));
      if (next == '[' || next == 'O') {
        for (int n = 0; n < max_sequence_bytes; ++n) {
          if (!read_byte_within(fd, next_byte_wait_ms, next)) break;
          s.push_back(static_cast<char>(next));
          if (ends_sequence(next)) break;
        }
      }
    }
    if (s == paste_start_sequence) return read_paste(fd);
    return classify_escape(s);
  }
  if (b < 32) return key(Key::Unrecognized);  // Tab, NUL, Ctrl+B, Ctrl+L and the rest
  KeyEvent event{Key::Text, std::string(1, static_cast<char>(b))};
  // the rest of a character is already on its way: wait for it without a limit
  for (std::size_t i = 1; i < utf8_length(b); ++i) {
    event.text.push_back(static_cast<char>(read_byte(fd)));
  }
  return event;
}

}  // namespace input

// Decoding of input bytes into keys.
//
// What terminals send, with ESC for 0x1B:
//   ESC                       a lone Escape press: nothing follows within 20 ms
//   ESC <key>                 Alt+key: the key's own byte or character (127 or
//                             8: Alt+Backspace, CR or LF: Alt+Enter)
//   ESC [ <params> <final>    CSI: params are digits and ';' (0x20-0x3F), the
//                             final is one byte 0x40-0x7E, e.g. ESC [ 1 ; 5 C
//   ESC O <params> <final>    SS3: cursor keys and Home/End in application mode
//   ESC [ [ <byte>            the Linux console's F1-F5
//   ESC [ <code> ; <mod> u    CSI-u (kitty, foot, WezTerm, ...): a key by its
//                             code point
//   ESC [ 27 ; <mod> ; <code> ~   the same from xterm's modifyOtherKeys
//   ESC [ 200 ~ <text> ESC [ 201 ~   a paste, in bracketed paste mode
// Modifiers are xterm's numbers: 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift.
// A byte that cannot continue a sequence or a character ends it there and
// is read as the next key: nothing typed is swallowed. Text is UTF-8 only:
// what is not becomes U+FFFD, one for each byte or character cut short.
#include "input/keys/keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "input/text/text_units.h"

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

// keys named by a code point and a modifier: CSI-u, and modifyOtherKeys
struct CodeKey {
  unsigned code;
  unsigned modifier;
  Key key;
};
constexpr CodeKey code_keys[] = {
    {13, 1, Key::Enter},
    {13, 2, Key::NewLine},       // Shift+Enter
    {13, 3, Key::NewLine},       // Alt+Enter
    {13, 5, Key::NewLine},       // Ctrl+Enter
    {127, 5, Key::DeleteWord},   // Ctrl+Backspace
    {8, 5, Key::DeleteWord},     // Ctrl+Backspace where Backspace is BS
    {118, 5, Key::CtrlV},
    {86, 5, Key::CtrlV},         // V: terminals that report the shifted letter
    {118, 6, Key::CtrlShiftV},
    {86, 6, Key::CtrlShiftV},
    {47, 5, Key::Undo},          // Ctrl+/
    {45, 5, Key::Undo},          // Ctrl+-
};

// keys named by the number of a "~" sequence: ESC [ <n> ~ or ESC [ <n> ; <mod> ~
struct TildeKey {
  unsigned number;
  Key key;
};
constexpr TildeKey tilde_keys[] = {
    {1, Key::Home},      // VT220
    {7, Key::Home},      // rxvt
    {4, Key::End},       // VT220
    {8, Key::End},       // rxvt
    {3, Key::Delete},    // Ctrl+Delete below
    {5, Key::PageUp},
    {6, Key::PageDown},
};

constexpr unsigned char escape_byte = 0x1b;
constexpr std::size_t max_sequence_bytes = 24;  // after "[" or "O"; a garbled sequence must end
constexpr unsigned ctrl_modifier = 5;
constexpr unsigned modify_other_keys = 27;  // ESC [ 27 ; <mod> ; <code> ~

KeyEvent key(Key k) { return KeyEvent{k, {}}; }

// number of bytes of a UTF-8 character from its lead byte; stray bytes stand alone
std::size_t utf8_length(unsigned char lead) { return std::max<std::size_t>(utf8_sequence_length(lead), 1); }

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }
bool is_parameter(unsigned char b) { return b >= 0x20 && b <= 0x3F; }  // digits, ';', '?', and intermediates
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The numbers of a sequence's parameters ("1;5" is {1, 5}); missing ones
// are 0. False when it holds anything but digits and ';'.
constexpr std::size_t max_numbers = 4;
struct Numbers {
  std::array<unsigned, max_numbers> n{};
  std::size_t count = 0;
};
bool parse_numbers(std::string_view params, Numbers& out) {
  out = {};
  if (params.empty()) return true;
  out.count = 1;
  for (const char c : params) {
    if (c == ';') {
      if (out.count == max_numbers) return false;
      ++out.count;
    } else if (c >= '0' && c <= '9') {
      unsigned& v = out.n[out.count - 1];
      if (v < 100000) v = v * 10 + static_cast<unsigned>(c - '0');  // stays small and wrong, not wrapped
    } else {
      return false;
    }
  }
  return true;
}

Key code_key(unsigned code, unsigned modifier) {
  for (const CodeKey& entry : code_keys) {
    if (entry.code == code && entry.modifier == modifier) return entry.key;
  }
  return Key::Unrecognized;
}

// a complete sequence: introducer '[' or 'O', its parameters and final byte
Key classify_sequence(char intro, std::string_view params, char final_byte) {
  Numbers p;
  if (!parse_numbers(params, p)) return Key::Unrecognized;
  const unsigned modifier = p.count >= 2 ? p.n[1] : 1;
  switch (final_byte) {
    case 'A': case 'B': case 'C': case 'D': {
      // ESC [ 1 ; 5 A, and the older ESC [ 5 A and ESC O 5 A
      const bool ctrl = modifier == ctrl_modifier || (p.count == 1 && p.n[0] == ctrl_modifier);
      switch (final_byte) {
        case 'A': return ctrl ? Key::CtrlUp : Key::Up;
        case 'B': return ctrl ? Key::CtrlDown : Key::Down;
        case 'C': return ctrl ? Key::CtrlRight : Key::Right;
        default: return ctrl ? Key::CtrlLeft : Key::Left;
      }
    }
    case 'H': return Key::Home;  // with or without a modifier
    case 'F': return Key::End;
    case '~':
      if (intro != '[') return Key::Unrecognized;
      if (p.n[0] == modify_other_keys && p.count == 3) return code_key(p.n[2], p.n[1]);
      if (p.count > 2) return Key::Unrecognized;
      if (p.n[0] == 3 && modifier == ctrl_modifier) return Key::CtrlDelete;
      for (const TildeKey& entry : tilde_keys) {
        if (entry.number == p.n[0]) return entry.key;
      }
      return Key::Unrecognized;
    case 'u':
      if (intro != '[') return Key::Unrecognized;
      return code_key(p.n[0], modifier);
    default:
      return Key::Unrecognized;  // F1-F4 (ESC O P..S), Shift+Tab (ESC [ Z), and the rest
  }
}

// One step of decoding at the start of `in`: a key and its length, or a
// wait for more bytes. `complete` says no more bytes will join these.
struct Step {
  bool done = false;
  std::size_t length = 0;
  KeyEvent event;
  int wait_ms = -1;
};
Step done(std::size_t length, KeyEvent event) { return Step{true, length, std::move(event), -1}; }
Step more(int wait_ms) { return Step{false, 0, {}, wait_ms}; }

// Only well-formed UTF-8 becomes text: a byte that starts no character, or
// a character cut short, is one U+FFFD, and the byte that cut it is the next
// key. The returned text must decode, and the terminal must never be sent a
// byte it may take for a C1 control.
Step decode_text(std::string_view in, bool complete) {
  const auto lead = static_cast<unsigned char>(in[0]);
  const std::size_t n = utf8_length(lead);
  const bool starts_character = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4);
  std::size_t i = 1;
  for (; starts_character && i < n; ++i) {
    if (i == in.size()) {
      if (!complete) return more(character_wait_ms);
      break;  // what came is a text of its own
    }
    const auto c = static_cast<unsigned char>(in[i]);
    if (!(i == 1 ? utf8_second_byte_fits(lead, c) : is_continuation(c))) break;  // Latin-1 "é", then the next key
  }
  if (!starts_character || i < n) return done(i, KeyEvent{Key::Text, std::string(replacement_character)});
  return done(i, KeyEvent{Key::Text, std::string(in.substr(0, i))});
}

Step decode_paste(std::string_view in, std::size_t body, std::size_t scan_from, bool complete) {
  const std::size_t end = in.find(paste_end_sequence, std::max(body, scan_from));
  if (end != std::string_view::npos) {
    return done(end + paste_end_sequence.size(), KeyEvent{Key::Paste, std::string(in.substr(body, end - body))});
  }
  if (complete) return done(in.size(), KeyEvent{Key::Paste, std::string(in.substr(body))});  // keep what came
  return more(paste_silence_ms);
}

// in[0] is ESC
Step decode_escape(std::string_view in, std::size_t paste_scan, bool complete) {
  if (in.size() == 1) return complete ? done(1, key(Key::Unrecognized)) : more(escape_wait_ms);
  const auto b = static_cast<unsigned char>(in[1]);
  if (b == escape_byte) return done(1, key(Key::Unrecognized));  // a lone Escape; the second starts a key
  if (b == 127 || b == 8) return done(2, key(Key::DeleteWord));   // Alt+Backspace
  if (b == 13 || b == 10) return done(2, key(Key::NewLine));      // Alt+Enter
  if (b < 32) return done(2, key(Key::Unrecognized));             // Alt+Ctrl+key: no raw control byte as text
  if (b >= 0x80) {
    // Alt with a character beyond ASCII types the character
    Step step = decode_text(in.substr(1), complete);
    if (step.done) ++step.length;
    return step;
  }
  if (b != '[' && b != 'O') {
    // Alt+key types the key. ESC A..D, H and F read as the keys whose
    // sequences they end (Alt+Shift+a is Up).
    switch (b) {
      case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
        return done(2, key(classify_sequence('[', {}, static_cast<char>(b))));
      default:
        return done(2, KeyEvent{Key::Text, std::string(1, static_cast<char>(b))});
    }
  }
  // the Linux console's F1-F5: ESC [ [ A..E
  if (b == '[' && in.size() >= 3 && in[2] == '[') {
    if (in.size() == 3) return complete ? done(3, key(Key::Unrecognized)) : more(sequence_wait_ms);
    return done(is_final(static_cast<unsigned char>(in[3])) ? 4 : 3, key(Key::Unrecognized));
  }
  const std::size_t limit = std::min(in.size(), 2 + max_sequence_bytes);
  for (std::size_t i = 2; i < limit; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (is_final(c)) {
      const std::string_view params = in.substr(2, i - 2);
      if (b == '[' && c == '~' && params == paste_start_sequence.substr(1, 3)) {
        return decode_paste(in, i + 1, paste_scan, complete);
      }
      return done(i + 1, key(classify_sequence(static_cast<char>(b), params, static_cast<char>(c))));
    }
    if (!is_parameter(c)) return done(i, key(Key::Unrecognized));  // cut short: this byte is the next key
  }
  if (in.size() >= 2 + max_sequence_bytes || complete) return done(limit, key(Key::Unrecognized));
  return more(sequence_wait_ms);
}

Step decode(std::string_view in, std::size_t paste_scan, bool complete) {
  const auto b = static_cast<unsigned char>(in[0]);
  for (const ByteKey& entry : byte_keys) {
    if (entry.byte == b) return done(1, key(entry.key));
  }
  if (b == escape_byte) return decode_escape(in, paste_scan, complete);
  if (b < 32) return done(1, key(Key::Unrecognized));  // Tab, NUL, Ctrl+B, Ctrl+L and the rest
  return decode_text(in, complete);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  // drop what was decoded once it is most of the buffer: amortised, for long bursts
  if (pos_ > 0 && pos_ >= bytes_.size() / 2) {
    bytes_.erase(0, pos_);
    final_end_ = final_end_ > pos_ ? final_end_ - pos_ : 0;
    paste_scan_ = paste_scan_ > pos_ ? paste_scan_ - pos_ : 0;
    pos_ = 0;
  }
  bytes_.append(bytes);
}

std::optional<KeyEvent> KeyDecoder::next() {
  if (pos_ == bytes_.size()) {
    wait_ms_ = -1;
    return std::nullopt;
  }
  const bool complete = final_end_ > pos_;
  const std::string_view in = std::string_view(bytes_).substr(pos_, complete ? final_end_ - pos_ : std::string::npos);
  const std::size_t scan = paste_scan_ > pos_ ? paste_scan_ - pos_ : 0;
  Step step = decode(in, scan, complete);
  if (!step.done) {
    wait_ms_ = step.wait_ms;
    // a paste's end marker may straddle two feeds: search again from its possible start
    if (step.wait_ms == paste_silence_ms) paste_scan_ = pos_ + (in.size() >= 5 ? in.size() - 5 : 0);
    return std::nullopt;
  }
  pos_ += step.length;
  paste_scan_ = 0;
  if (pos_ == bytes_.size()) {
    bytes_.clear();
    pos_ = 0;
    final_end_ = 0;
  }
  return std::move(step.event);
}

int KeyDecoder::wait_ms() const { return pos_ == bytes_.size() ? -1 : wait_ms_; }

void KeyDecoder::timeout() { final_end_ = bytes_.size(); }

std::string KeyDecoder::take_unread() {
  std::string rest = bytes_.substr(pos_);
  bytes_.clear();
  pos_ = 0;
  final_end_ = 0;
  paste_scan_ = 0;
  wait_ms_ = -1;
  return rest;
}

}  // namespace input

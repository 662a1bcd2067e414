// Decoding of input bytes into keys and the terminal's replies.
//
// What terminals send, with ESC for 0x1B:
//   ESC                       a lone Escape press: nothing follows within 20 ms
//   ESC [ Z                   Shift+Tab
//   ESC <key>                 Alt+key: the key's own byte or character (127 or
//                             8: Alt+Backspace, CR or LF: Alt+Enter)
//   ESC [ <params> <final>    CSI: params are digits, ';' and ':' (0x20-0x3F), the
//                             final is one byte 0x40-0x7E, e.g. ESC [ 1 ; 5 C
//   ESC O <params> <final>    SS3: cursor keys and Home/End in application mode
//   ESC [ [ <byte>            the Linux console's F1-F5 (A..E)
//   ESC O P..S, ESC [ <n> ~   F1-F4; F1-F12 as 11-15, 17-21, 23, 24; Insert 2
//   ESC [ <code> ; <mod> u    CSI-u (kitty, foot, WezTerm, ...): a key by its
//                             code point, the unshifted key's; kitty may add
//                             <code>:<shifted>:<base layout key> and
//                             <mod>:<event>, event 3 being a release (dropped)
//   ESC [ 27 ; <mod> ; <code> ~   the same from xterm's modifyOtherKeys, where the
//                             code is the character the key types, shifted
//   ESC [ 200 ~ <text> ESC [ 201 ~   a paste, in bracketed paste mode
//   ESC [ ? <flags> u         answer to ESC [ ? u: the kitty keyboard flags
//   ESC [ ? <params> c        answer to ESC [ c (device attributes)
//   ESC [ ? 2026 ; <n> $ y    answer to ESC [ ? 2026 $ p: synchronized output's
//                             setting (1 set, 2 reset: known; 0 unknown)
//   ESC [ <row> ; <column> R  answer to ESC [ 6 n: where the cursor is
//   ESC [ a..d, ESC O a..d    rxvt: Shift and Ctrl with Up, Down, Right, Left
//   ESC [ <n> ^ / $ / @       rxvt: the "~" keys with Ctrl, Shift, Ctrl+Shift
// A modifier is 1 + a bit mask: Shift 1, Alt 2, Ctrl 4, Super 8 (so 2 Shift,
// 3 Alt, 5 Ctrl, 6 Ctrl+Shift); Caps Lock 64 and Num Lock 128 are ignored.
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
    {2, Key::CtrlB},
    {3, Key::CtrlC},        // interrupt (ISIG is off, so it arrives as a byte)
    {4, Key::CtrlD},
    {5, Key::CtrlE},        // end of line
    {6, Key::CtrlF},
    {7, Key::CtrlG},        // external editor
    {8, Key::CtrlW},        // Ctrl+H: what many terminals send for Ctrl+Backspace
    {9, Key::Tab},          // also Ctrl+I
    {10, Key::Enter},       // LF
    {11, Key::CtrlK},       // delete to end of line
    {12, Key::CtrlL},
    {13, Key::Enter},       // CR: ICRNL is off, so Enter arrives as CR
    {14, Key::CtrlN},
    {15, Key::CtrlO},
    {16, Key::CtrlP},
    {17, Key::CtrlQ},       // IXON is off: no flow control takes it
    {18, Key::CtrlR},       // history search
    {19, Key::CtrlS},       // IXON is off: no flow control takes it
    {20, Key::CtrlT},
    {21, Key::CtrlU},       // delete to start of line
    {22, Key::CtrlV},       // paste
    {23, Key::CtrlW},       // also Alt+Backspace and Ctrl+Backspace
    {24, Key::CtrlX},
    {25, Key::CtrlY},       // yank
    {26, Key::CtrlZ},       // suspend (ISIG is off)
    {27, Key::Escape},      // by code point only: the ESC byte itself starts a sequence
    {31, Key::CtrlUnderscore},  // Ctrl+_, also Ctrl+/ and Ctrl+-
    {127, Key::Backspace},  // DEL: what the Backspace key sends
};

// the modifier bits of CSI-u and modifyOtherKeys, after the 1 is taken off
constexpr unsigned shift_bit = 1;
constexpr unsigned alt_bit = 2;
constexpr unsigned ctrl_bit = 4;
constexpr unsigned lock_bits = 64 | 128;  // Caps Lock, Num Lock: they change no key

// keys named by a code point and modifier bits that the rules in code_event
// do not give: what the code's byte would not tell
struct CodeKey {
  unsigned code;
  unsigned modifiers;
  Key key;
};
constexpr CodeKey code_keys[] = {
    {13, shift_bit, Key::ShiftEnter},
    {13, ctrl_bit, Key::CtrlEnter},
    {127, ctrl_bit, Key::CtrlW},                     // Ctrl+Backspace
    {8, ctrl_bit, Key::CtrlW},                       // Ctrl+Backspace where Backspace is BS
    {118, ctrl_bit | shift_bit, Key::CtrlShiftV},
    {86, ctrl_bit | shift_bit, Key::CtrlShiftV},  // V: terminals that report the shifted letter
    {47, ctrl_bit, Key::CtrlUnderscore},             // Ctrl+/
    {45, ctrl_bit, Key::CtrlUnderscore},             // Ctrl+-
    {45, ctrl_bit | shift_bit, Key::CtrlUnderscore}, // Ctrl+_ from kitty, which names the unshifted key
    {95, ctrl_bit | shift_bit, Key::CtrlUnderscore}, // Ctrl+_ from modifyOtherKeys, which names the shifted one
    {9, shift_bit, Key::ShiftTab},
};

constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }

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
    {2, Key::Insert},
    {5, Key::PageUp},
    {6, Key::PageDown},
    {11, function_key(1)}, {12, function_key(2)}, {13, function_key(3)}, {14, function_key(4)},  // rxvt's F1-F4
    {15, function_key(5)},
    {17, function_key(6)}, {18, function_key(7)}, {19, function_key(8)}, {20, function_key(9)}, {21, function_key(10)},
    {23, function_key(11)}, {24, function_key(12)},
};

constexpr unsigned char escape_byte = 0x1b;
constexpr std::size_t max_sequence_bytes = 24;  // after "[" or "O"; a garbled sequence must end
// after "[" for an answer that starts with "?": device attributes list many
// features (xterm's and Windows Terminal's take over 30 bytes)
constexpr std::size_t max_reply_bytes = 64;
constexpr unsigned ctrl_modifier = 5;
constexpr unsigned shift_modifier = 2;
constexpr unsigned ctrl_shift_modifier = 6;
constexpr unsigned modify_other_keys = 27;  // ESC [ 27 ; <mod> ; <code> ~
constexpr unsigned release_event = 3;       // kitty's event types: 1 press, 2 repeat, 3 release

KeyEvent key(Key k) { return KeyEvent{k, {}}; }

// number of bytes of a UTF-8 character from its lead byte; stray bytes stand alone
std::size_t utf8_length(unsigned char lead) { return std::max<std::size_t>(utf8_sequence_length(lead), 1); }

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }
bool is_parameter(unsigned char b) { return b >= 0x20 && b <= 0x3F; }  // digits, ';', '?', and intermediates
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// the key of a control byte by itself
Key byte_key(unsigned b) {
  for (const ByteKey& entry : byte_keys) {
    if (entry.byte == b) return entry.key;
  }
  return Key::Unrecognized;  // NUL, Ctrl+B, Ctrl+L and the rest
}

// the key of a control byte after ESC: Alt with that key
Key alt_byte_key(unsigned b) {
  if (b == 127 || b == 8) return Key::CtrlW;     // Alt+Backspace
  if (b == 13 || b == 10) return Key::AltEnter;  // Alt+Enter
  return Key::Unrecognized;                      // Alt+Ctrl+key: no raw control byte as text
}

// A code point the user can type into the text: not a control, not beyond
// Unicode, and not in the private use area where kitty numbers its
// functional keys (Caps Lock, the keypad, media keys).
bool is_typable(unsigned cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  return cp <= 0x10FFFF;
}

std::string utf8(unsigned cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The numbers of a sequence's parameters: fields split by ';', each of up to
// three parts split by ':' ("1;5" is {{1}, {5}}, "99:67;5:3" is
// {{99, 67}, {5, 3}}); missing ones are 0. False when the parameters hold
// anything but digits, ';' and ':'.
constexpr std::size_t max_fields = 4;
constexpr std::size_t max_parts = 3;
using Field = std::array<unsigned, max_parts>;
struct Params {
  std::array<Field, max_fields> field{};
  std::size_t count = 0;
  unsigned n(std::size_t i) const { return field[i][0]; }
};
bool parse_params(std::string_view params, Params& out) {
  out = {};
  if (params.empty()) return true;
  out.count = 1;
  std::size_t part = 0;
  for (const char c : params) {
    if (c == ';') {
      if (out.count == max_fields) return false;
      ++out.count;
      part = 0;
    } else if (c == ':') {
      if (++part == max_parts) return false;
    } else if (c >= '0' && c <= '9') {
      unsigned& v = out.field[out.count - 1][part];
      if (v <= 10000000) v = v * 10 + static_cast<unsigned>(c - '0');  // stays beyond any code point, not wrapped
    } else {
      return false;
    }
  }
  return true;
}

// A key named by its code point and modifier (CSI-u, modifyOtherKeys): the
// same key as the bytes a terminal without them sends. `unshifted` says the
// code is the key's unshifted character (kitty): what Shift types is then
// the shifted alternate, when the terminal gave it.
KeyEvent code_event(const Field& code_field, unsigned modifier, bool unshifted) {
  const unsigned code = code_field[0];
  const unsigned modifiers = (modifier == 0 ? 0 : modifier - 1) & ~lock_bits;
  for (const CodeKey& entry : code_keys) {
    if (entry.code == code && entry.modifiers == modifiers) return key(entry.key);
  }
  if (code < 0x20 || code == 0x7F) {  // Enter 13, Tab 9, Backspace 127, Esc 27, ...
    if (modifiers == 0) return key(byte_key(code));
    if (modifiers == alt_bit) return key(alt_byte_key(code));
    return key(Key::Unrecognized);
  }
  if (modifiers == ctrl_bit) {
    // Ctrl+letter is the letter's control byte. A letter of another script
    // has kitty's base layout key beside it, when asked for: its Latin letter.
    const unsigned letter = code < 0x80 ? code : code_field[2];
    return key(letter >= 0x40 && letter <= 0x7E ? byte_key(letter & 0x1F) : Key::Unrecognized);
  }
  if ((modifiers & ~(shift_bit | alt_bit)) != 0) return key(Key::Unrecognized);
  // typed, with Shift or Alt or neither: Alt+key types the key, as ESC <byte> does
  const unsigned typed = (modifiers & shift_bit) != 0 && unshifted ? code_field[1] : code;
  if (!is_typable(typed)) return key(Key::Unrecognized);
  if (modifiers == alt_bit && typed < 0x80) {
    if (const std::optional<Key> alt = alt_key(static_cast<char>(typed))) return KeyEvent{*alt, utf8(typed)};
  }
  return KeyEvent{Key::Text, utf8(typed)};
}

// the key of ESC [ <number> ; <modifier> ~
Key tilde_key(unsigned number, unsigned modifier) {
  if (number == 3 && modifier == ctrl_modifier) return Key::CtrlDelete;
  for (const TildeKey& entry : tilde_keys) {
    if (entry.number != number) continue;
    // a modified function key is another key, left unnamed
    if (modifier > 1 && entry.key >= Key::F1 && entry.key <= Key::F12) return Key::Unrecognized;
    return entry.key;
  }
  return Key::Unrecognized;
}

// rxvt's modified "~" keys end in a byte of their own instead: the modifier
unsigned rxvt_modifier(char final_byte) {
  switch (final_byte) {
    case '^': return ctrl_modifier;
    case '$': return shift_modifier;
    case '@': return ctrl_shift_modifier;
    default: return 0;
  }
}

// ESC [ ? <params> <final>: the terminal's reply to a query; an unknown
// one is an unknown key
InputEvent classify_reply(std::string_view params, char final_byte) {
  const bool numbers_only = params.find_first_not_of("0123456789;") == std::string_view::npos;
  if (final_byte == 'c' && numbers_only) return Reply{.kind = Reply::Kind::DeviceAttributes};
  if (final_byte == 'u' && params.find_first_not_of("0123456789") == std::string_view::npos) {
    Params p;
    parse_params(params, p);
    return Reply{.kind = Reply::Kind::KeyboardFlags, .flags = p.n(0)};
  }
  constexpr std::string_view sync_mode = "2026;";
  if (final_byte == 'y' && params.starts_with(sync_mode) && params.ends_with('$')) {
    const std::string_view setting = params.substr(sync_mode.size(), params.size() - sync_mode.size() - 1);
    Params p;
    if (!setting.empty() && setting.size() <= 2 && setting.find_first_not_of("0123456789") == std::string_view::npos &&
        parse_params(setting, p)) {
      return Reply{.kind = Reply::Kind::SynchronizedOutput, .setting = p.n(0)};
    }
  }
  return key(Key::Unrecognized);
}

// Up, Down, Right, Left in the order of their final bytes
Key arrow_key(int which, bool ctrl) {
  static constexpr Key plain[] = {Key::Up, Key::Down, Key::Right, Key::Left};
  static constexpr Key with_ctrl[] = {Key::CtrlUp, Key::CtrlDown, Key::CtrlRight, Key::CtrlLeft};
  return (ctrl ? with_ctrl : plain)[which];
}

// A complete sequence: introducer '[' or 'O', its parameters and final
// byte. None for a key release, which is dropped.
std::optional<InputEvent> classify_sequence(char intro, std::string_view params, char final_byte) {
  if (intro == '[' && params.starts_with('?')) return classify_reply(params.substr(1), final_byte);
  Params p;
  if (!parse_params(params, p)) return key(Key::Unrecognized);
  if (p.field[1][1] == release_event) return std::nullopt;
  const unsigned modifier = p.count >= 2 ? p.n(1) : 1;
  switch (final_byte) {
    case 'A': case 'B': case 'C': case 'D': {
      // ESC [ 1 ; 5 A, and the older ESC [ 5 A and ESC O 5 A
      const bool ctrl = modifier == ctrl_modifier || (p.count == 1 && p.n(0) == ctrl_modifier);
      return key(arrow_key(final_byte - 'A', ctrl));
    }
    case 'a': case 'b': case 'c': case 'd':
      // rxvt: ESC [ a is Shift+Up, ESC O a Ctrl+Up
      if (!params.empty()) return key(Key::Unrecognized);
      return key(arrow_key(final_byte - 'a', intro == 'O'));
    case '^': case '$': case '@':
      if (intro != '[' || p.count != 1) return key(Key::Unrecognized);
      return key(tilde_key(p.n(0), rxvt_modifier(final_byte)));
    case 'H': return key(Key::Home);  // with or without a modifier
    case 'P': case 'Q': case 'S':
      // F1, F2, F4: ESC O P, or ESC [ 1 ; <mod> P with a modifier, which names another key
      return key(modifier == 1 ? function_key(final_byte - 'P' + 1) : Key::Unrecognized);
    case 'R':
      // a report is two plain numbers: no part after a ':', not even an empty one
      if (intro == '[' && p.count == 2 && params.find(':') == std::string_view::npos && p.n(0) > 0 && p.n(1) > 0) {
        return Reply{.kind = Reply::Kind::CursorPosition, .row = p.n(0), .column = p.n(1)};
      }
      // F3: ESC O R, or ESC [ R
      return key(modifier == 1 && (intro == 'O' || params.empty()) ? function_key(3) : Key::Unrecognized);
    case 'Z': return key(intro == '[' ? Key::ShiftTab : Key::Unrecognized);  // ESC [ Z: back tab
    case 'F': return key(Key::End);
    case '~':
      if (intro != '[') return key(Key::Unrecognized);
      if (p.n(0) == modify_other_keys && p.count == 3) return code_event(p.field[2], p.n(1), false);
      if (p.count > 2) return key(Key::Unrecognized);
      return key(tilde_key(p.n(0), modifier));
    case 'u':
      if (intro != '[') return key(Key::Unrecognized);
      return code_event(p.field[0], modifier, true);
    default:
      return key(Key::Unrecognized);
  }
}

// One step of decoding at the start of `in`: a key or reply and its
// length, bytes to drop, or a wait for more bytes. `complete` says no more
// bytes will join these.
struct Step {
  bool done = false;
  std::size_t length = 0;
  std::optional<InputEvent> event;  // none: the bytes are dropped
  int wait_ms = -1;
};
Step done(std::size_t length, std::optional<InputEvent> event) { return Step{true, length, std::move(event), -1}; }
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
    return done(end + paste_end_sequence.size(),
                KeyEvent{Key::BracketedPaste, std::string(in.substr(body, end - body))});
  }
  if (complete) return done(in.size(), KeyEvent{Key::BracketedPaste, std::string(in.substr(body))});  // keep what came
  return more(paste_silence_ms);
}

// in[0] is ESC
Step decode_escape(std::string_view in, std::size_t paste_scan, bool complete) {
  if (in.size() == 1) return complete ? done(1, key(Key::Escape)) : more(escape_wait_ms);
  const auto b = static_cast<unsigned char>(in[1]);
  if (b == escape_byte) return done(1, key(Key::Escape));  // a lone Escape; the second starts a key
  if (b < 32 || b == 127) return done(2, key(alt_byte_key(b)));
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
        return done(2, classify_sequence('[', {}, static_cast<char>(b)));
      default: {
        const char c = static_cast<char>(b);
        return done(2, KeyEvent{alt_key(c).value_or(Key::Text), std::string(1, c)});
      }
    }
  }
  // the Linux console's F1-F5: ESC [ [ A..E
  if (b == '[' && in.size() >= 3 && in[2] == '[') {
    if (in.size() == 3) return complete ? done(3, key(Key::Unrecognized)) : more(sequence_wait_ms);
    const auto c = static_cast<unsigned char>(in[3]);
    if (c >= 'A' && c <= 'E') return done(4, key(function_key(c - 'A' + 1)));
    return done(is_final(c) ? 4 : 3, key(Key::Unrecognized));
  }
  const std::size_t max_bytes = b == '[' && in.size() > 2 && in[2] == '?' ? max_reply_bytes : max_sequence_bytes;
  const std::size_t limit = std::min(in.size(), 2 + max_bytes);
  for (std::size_t i = 2; i < limit; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    // "$" is an intermediate byte, but after the number of a "~" key it is
    // rxvt's Shift and ends the key
    const bool rxvt_shift = c == '$' && b == '[' && i > 2 &&
                            in.substr(2, i - 2).find_first_not_of("0123456789") == std::string_view::npos;
    if (is_final(c) || rxvt_shift) {
      const std::string_view params = in.substr(2, i - 2);
      if (b == '[' && c == '~' && params == paste_start_sequence.substr(1, 3)) {
        return decode_paste(in, i + 1, paste_scan, complete);
      }
      return done(i + 1, classify_sequence(static_cast<char>(b), params, static_cast<char>(c)));
    }
    if (!is_parameter(c)) return done(i, key(Key::Unrecognized));  // cut short: this byte is the next key
  }
  if (in.size() >= 2 + max_bytes || complete) return done(limit, key(Key::Unrecognized));
  return more(sequence_wait_ms);
}

Step decode(std::string_view in, std::size_t paste_scan, bool complete) {
  const auto b = static_cast<unsigned char>(in[0]);
  if (b == escape_byte) return decode_escape(in, paste_scan, complete);
  if (b < 32 || b == 127) return done(1, key(byte_key(b)));
  return decode_text(in, complete);
}

}  // namespace

std::optional<Key> alt_key(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::AltA) + (c - 'a'));
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Alt0) + (c - '0'));
  return std::nullopt;
}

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

std::optional<InputEvent> KeyDecoder::next() {
  // One object, returned from every exit: a key made in it is not moved on
  // its way out, which a burst would pay for at every byte.
  std::optional<InputEvent> event;
  for (;;) {
    if (pos_ == bytes_.size()) {
      wait_ms_ = -1;
      return event;
    }
    const auto lead = static_cast<unsigned char>(bytes_[pos_]);
    if (lead >= 0x20 && lead < 0x7f) {
      // a printable ASCII byte, most of what is typed: a text of its own
      KeyEvent& typed = std::get<KeyEvent>(event.emplace());
      typed.key = Key::Text;
      typed.text.assign(1, static_cast<char>(lead));
      consume(1);
      return event;
    }
    const bool complete = final_end_ > pos_;
    const std::string_view in = std::string_view(bytes_).substr(pos_, complete ? final_end_ - pos_ : std::string::npos);
    const std::size_t scan = paste_scan_ > pos_ ? paste_scan_ - pos_ : 0;
    Step step = decode(in, scan, complete);
    if (!step.done) {
      wait_ms_ = step.wait_ms;
      // a paste's end marker may straddle two feeds: search again from its possible start
      if (step.wait_ms == paste_silence_ms) paste_scan_ = pos_ + (in.size() >= 5 ? in.size() - 5 : 0);
      return event;
    }
    consume(step.length);
    if (step.event) {
      event = std::move(step.event);
      return event;
    }
  }
}

void KeyDecoder::consume(std::size_t length) {
  pos_ += length;
  paste_scan_ = 0;
  if (pos_ == bytes_.size()) {
    bytes_.clear();
    pos_ = 0;
    final_end_ = 0;
  }
}

int KeyDecoder::wait_ms() const { return pos_ == bytes_.size() ? -1 : wait_ms_; }

void KeyDecoder::timeout() { final_end_ = bytes_.size(); }

std::string KeyDecoder::take_unread() {
  // moved out, not copied: a run hands these over on its way out, where a
  // failed allocation has nowhere to go
  bytes_.erase(0, pos_);
  std::string rest = std::move(bytes_);
  bytes_.clear();
  pos_ = 0;
  final_end_ = 0;
  paste_scan_ = 0;
  wait_ms_ = -1;
  return rest;
}

}  // namespace input

// Key decoding: arbitrary bytes are fed to the decoder in pieces of
// arbitrary sizes, and every wait passes once the input ends. A second
// decoder, written from the rules directly over the byte array, must give
// the same keys and replies, and so must the same bytes fed whole. Typed
// text is only ever UTF-8; a reply carries only its own figures.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/keys/keys.h"
#include "input/text/text_units.h"

namespace {

using input::InputEvent;
using input::Key;
using input::KeyEvent;
using input::Reply;

constexpr std::size_t max_input = 1 << 16;

bool all_digits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// the value of a run of digits; large ones only need to stay beyond any code point
unsigned long number(std::string_view digits) {
  unsigned long v = 0;
  for (char c : digits) v = v > 10000000 ? v : v * 10 + static_cast<unsigned long>(c - '0');
  return v;
}

KeyEvent k(Key key) { return KeyEvent{key, {}}; }
Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }
// Alt with c: a key of its own for a lower-case letter or a digit, else text
Key alt_or_text(unsigned long c) {
  if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::AltA) + static_cast<int>(c - 'a'));
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Alt0) + static_cast<int>(c - '0'));
  return Key::Text;
}

// a control byte that is a key by itself
std::optional<Key> single_byte_key(unsigned long b) {
  switch (b) {
    case 1: return Key::CtrlA;
    case 2: return Key::CtrlB;
    case 3: return Key::CtrlC;
    case 4: return Key::CtrlD;
    case 5: return Key::CtrlE;
    case 6: return Key::CtrlF;
    case 7: return Key::CtrlG;
    case 8: case 23: return Key::CtrlW;
    case 9: return Key::Tab;
    case 10: case 13: return Key::Enter;
    case 11: return Key::CtrlK;
    case 12: return Key::CtrlL;
    case 14: return Key::CtrlN;
    case 15: return Key::CtrlO;
    case 16: return Key::CtrlP;
    case 17: return Key::CtrlQ;
    case 18: return Key::CtrlR;
    case 19: return Key::CtrlS;
    case 20: return Key::CtrlT;
    case 21: return Key::CtrlU;
    case 22: return Key::CtrlV;
    case 24: return Key::CtrlX;
    case 25: return Key::CtrlY;
    case 26: return Key::CtrlZ;
    case 27: return Key::Escape;  // by code point; the byte itself starts a sequence
    case 31: return Key::CtrlUnderscore;
    case 127: return Key::Backspace;
    default: return std::nullopt;
  }
}

std::string encode_utf8(unsigned long cp) {
  const std::size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  const unsigned long lead_marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  std::string out(n, '\0');
  for (std::size_t i = n - 1; i > 0; --i, cp >>= 6) out[i] = static_cast<char>(0x80 | (cp & 0x3F));
  out[0] = static_cast<char>(lead_marks[n] | cp);
  return out;
}

// a key by its code point (CSI-u, modifyOtherKeys); `kitty`: the code is
// the unshifted key and Shift types the shifted one beside it
KeyEvent code_event(unsigned long code, unsigned long shifted, unsigned long base, unsigned long mod, bool kitty) {
  const unsigned long bits = (mod == 0 ? 0 : mod - 1) & ~(64ul | 128ul);
  const bool control = code < 32 || code == 127;
  if (bits == 0 && control) return k(single_byte_key(code).value_or(Key::Unrecognized));
  if (bits == 2 && control) {
    return k(code == 127 || code == 8 ? Key::CtrlW : code == 13 || code == 10 ? Key::AltEnter : Key::Unrecognized);
  }
  if (code == 13 && bits == 1) return k(Key::ShiftEnter);
  if (code == 13 && bits == 4) return k(Key::CtrlEnter);
  if ((code == 127 || code == 8) && bits == 4) return k(Key::CtrlW);
  if ((code == 118 || code == 86) && bits == 5) return k(Key::CtrlShiftV);
  if ((code == 47 || code == 45 || code == 95) && bits == 4) return k(Key::CtrlUnderscore);
  if ((code == 45 || code == 95) && bits == 5) return k(Key::CtrlUnderscore);
  if (code == 9 && bits == 1) return k(Key::ShiftTab);
  if (control) return k(Key::Unrecognized);
  if (bits == 4) {
    const unsigned long letter = code < 128 ? code : base;
    return k(letter >= 64 && letter <= 126 ? single_byte_key(letter % 32).value_or(Key::Unrecognized) : Key::Unrecognized);
  }
  if (bits > 3) return k(Key::Unrecognized);
  const unsigned long cp = (bits & 1) != 0 && kitty ? shifted : code;
  const bool typable = cp >= 32 && !(cp >= 127 && cp < 160) && !(cp >= 0xD800 && cp < 0xE000) &&
                       !(cp >= 0xE000 && cp < 0xF900) && cp < 0x110000;
  if (!typable) return k(Key::Unrecognized);
  return KeyEvent{bits == 2 && cp < 128 ? alt_or_text(cp) : Key::Text, encode_utf8(cp)};
}

// a whole sequence ESC <intro> <params> <final>; none for a key release
std::optional<InputEvent> sequence_event(char intro, std::string_view params, char final_byte) {
  if (intro == '[' && !params.empty() && params[0] == '?') {
    const std::string_view rest = params.substr(1);
    Reply reply;
    if (final_byte == 'u' && all_digits(rest)) {
      reply.kind = Reply::Kind::KeyboardFlags;
      reply.flags = static_cast<unsigned>(number(rest));
      return reply;
    }
    if (final_byte == 'c' && rest.find_first_not_of("0123456789;") == std::string_view::npos) {
      reply.kind = Reply::Kind::DeviceAttributes;
      return reply;
    }
    if (final_byte == 'y' && rest.size() >= 7 && rest.size() <= 8 && rest.substr(0, 5) == "2026;" &&
        rest.back() == '$' && all_digits(rest.substr(5, rest.size() - 6))) {
      reply.kind = Reply::Kind::SynchronizedOutput;
      reply.setting = static_cast<unsigned>(number(rest.substr(5, rest.size() - 6)));
      return reply;
    }
    return k(Key::Unrecognized);
  }
  // fields split by ';', each of parts split by ':'
  std::vector<std::vector<unsigned long>> f;
  std::size_t from = 0;
  while (!params.empty()) {
    const std::size_t semi = params.find(';', from);
    const std::string_view field = params.substr(from, semi == std::string_view::npos ? semi : semi - from);
    std::vector<unsigned long> parts;
    std::size_t part_from = 0;
    for (;;) {
      const std::size_t colon = field.find(':', part_from);
      const std::string_view part = field.substr(part_from, colon == std::string_view::npos ? colon : colon - part_from);
      if (!all_digits(part)) return k(Key::Unrecognized);
      parts.push_back(number(part));
      if (colon == std::string_view::npos) break;
      part_from = colon + 1;
    }
    if (parts.size() > 3) return k(Key::Unrecognized);
    f.push_back(parts);
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  if (f.size() > 4) return k(Key::Unrecognized);
  const auto n = [&](std::size_t i, std::size_t j = 0) { return i < f.size() && j < f[i].size() ? f[i][j] : 0ul; };
  if (n(1, 1) == 3) return std::nullopt;
  const unsigned long first = n(0);
  const unsigned long mod = f.size() >= 2 ? n(1) : 1;
  if (final_byte >= 'A' && final_byte <= 'D') {
    const bool ctrl = mod == 5 || (f.size() == 1 && first == 5);
    const Key plain[] = {Key::Up, Key::Down, Key::Right, Key::Left};
    const Key with_ctrl[] = {Key::CtrlUp, Key::CtrlDown, Key::CtrlRight, Key::CtrlLeft};
    return k((ctrl ? with_ctrl : plain)[final_byte - 'A']);
  }
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt: ESC [ a Shift+Up, ESC O a Ctrl+Up
    if (!params.empty()) return k(Key::Unrecognized);
    const Key plain[] = {Key::Up, Key::Down, Key::Right, Key::Left};
    const Key with_ctrl[] = {Key::CtrlUp, Key::CtrlDown, Key::CtrlRight, Key::CtrlLeft};
    return k((intro == 'O' ? with_ctrl : plain)[final_byte - 'a']);
  }
  if (final_byte == 'H') return k(Key::Home);
  if (final_byte == 'P' || final_byte == 'Q' || final_byte == 'S') {
    return k(mod == 1 ? function_key(final_byte - 'P' + 1) : Key::Unrecognized);
  }
  if (final_byte == 'R') {
    if (intro == '[' && f.size() == 2 && f[0].size() == 1 && f[1].size() == 1 && n(0) != 0 && n(1) != 0) {
      Reply where;
      where.kind = Reply::Kind::CursorPosition;
      where.row = static_cast<unsigned>(n(0));
      where.column = static_cast<unsigned>(n(1));
      return where;
    }
    // F3: ESC O R, or ESC [ R
    return k(mod == 1 && (intro == 'O' || params.empty()) ? function_key(3) : Key::Unrecognized);
  }
  if (final_byte == 'F') return k(Key::End);
  if (final_byte == 'Z') return k(intro == '[' ? Key::ShiftTab : Key::Unrecognized);
  if (intro != '[') return k(Key::Unrecognized);
  if (final_byte == 'u') return code_event(n(0), n(0, 1), n(0, 2), mod, true);
  // rxvt: the "~" keys with Ctrl, Shift, Ctrl+Shift end in "^", "$", "@"
  const bool rxvt = final_byte == '^' || final_byte == '$' || final_byte == '@';
  if (rxvt && f.size() != 1) return k(Key::Unrecognized);
  if (final_byte != '~' && !rxvt) return k(Key::Unrecognized);
  if (f.size() == 3 && first == 27) return code_event(n(2), n(2, 1), n(2, 2), n(1), false);
  if (f.size() > 2) return k(Key::Unrecognized);
  const unsigned long tilde_mod = final_byte == '^' ? 5 : final_byte == '$' ? 2 : final_byte == '@' ? 6 : mod;
  switch (first) {
    case 1: case 7: return k(Key::Home);
    case 4: case 8: return k(Key::End);
    case 3: return k(tilde_mod == 5 ? Key::CtrlDelete : Key::Delete);
    case 5: return k(Key::PageUp);
    case 6: return k(Key::PageDown);
    case 2: return k(Key::Insert);
    default: break;
  }
  // F1-F12 as 11-15, 17-21, 23, 24; with a modifier, keys left unnamed
  const unsigned long numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (numbers[i] == first) return k(tilde_mod > 1 ? Key::Unrecognized : function_key(i + 1));
  }
  switch (first) {
    default: return k(Key::Unrecognized);
  }
}

// The well-formed UTF-8 sequences, by lead byte: their length and the range
// of their second byte (the later ones are 0x80-0xBF).
struct Utf8Row {
  unsigned char first_lead, last_lead;
  std::size_t length;
  unsigned char low, high;
};
constexpr Utf8Row utf8_rows[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The text typed at pos (not a control byte): a well-formed character, else
// one U+FFFD for the longest start of one (at least a byte). Returns its length.
std::size_t text_at(std::string_view in, std::size_t pos, std::vector<InputEvent>& events) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  const unsigned char b = at(pos);
  std::size_t length = 1;
  std::size_t len = 1;
  for (const Utf8Row& row : utf8_rows) {
    if (b < row.first_lead || b > row.last_lead) continue;
    length = row.length;
    if (pos + 1 < in.size() && at(pos + 1) >= row.low && at(pos + 1) <= row.high) {
      len = 2;
      while (len < length && pos + len < in.size() && at(pos + len) >= 0x80 && at(pos + len) <= 0xbf) ++len;
    }
  }
  const bool whole = b < 0x80 || (length > 1 && len == length);
  events.push_back(KeyEvent{Key::Text, whole ? std::string(in.substr(pos, len)) : std::string("\xef\xbf\xbd")});
  return len;
}

std::vector<InputEvent> expected_events(std::string_view in) {
  std::vector<InputEvent> events;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  std::size_t pos = 0;
  while (pos < in.size()) {
    const unsigned char b = at(pos);
    if (b != 27) {
      if (const auto key = single_byte_key(b)) {
        events.push_back(k(*key));
        ++pos;
        continue;
      }
    }
    if (b == 27) {
      if (pos + 1 == in.size() || at(pos + 1) == 27) {  // lone Escape
        events.push_back(k(Key::Escape));
        ++pos;
        continue;
      }
      const unsigned char c = at(pos + 1);
      if (c != '[' && c != 'O') {
        if (c == 127 || c == 8) {
          events.push_back(k(Key::CtrlW));
        } else if (c == 13 || c == 10) {
          events.push_back(k(Key::AltEnter));
        } else if (c < 32) {
          events.push_back(k(Key::Unrecognized));
        } else if ((c >= 'A' && c <= 'D') || c == 'H' || c == 'F') {
          events.push_back(*sequence_event('[', "", static_cast<char>(c)));
        } else if (c >= 0x80) {
          pos += 1 + text_at(in, pos + 1, events);
          continue;
        } else {
          events.push_back(KeyEvent{alt_or_text(c), std::string(1, static_cast<char>(c))});
        }
        pos += 2;
        continue;
      }
      if (c == '[' && pos + 2 < in.size() && at(pos + 2) == '[') {  // Linux console F1-F5
        const bool f = pos + 3 < in.size() && at(pos + 3) >= 'A' && at(pos + 3) <= 'E';
        events.push_back(k(f ? function_key(at(pos + 3) - 'A' + 1) : Key::Unrecognized));
        pos += pos + 3 < in.size() && at(pos + 3) >= 0x40 && at(pos + 3) <= 0x7e ? 4 : 3;
        continue;
      }
      // an answer to a query may be longer than a key
      const std::size_t end = pos + 2 + (c == '[' && pos + 2 < in.size() && at(pos + 2) == '?' ? 64 : 24);
      // "$" after a "~" key's number is rxvt's Shift, ending the key
      const auto rxvt_shift = [&](std::size_t i) {
        return c == '[' && at(i) == '$' && i > pos + 2 && all_digits(in.substr(pos + 2, i - pos - 2));
      };
      std::size_t j = pos + 2;
      while (j < in.size() && j < end && at(j) >= 0x20 && at(j) <= 0x3f && !rxvt_shift(j)) ++j;
      if (j < in.size() && j < end && ((at(j) >= 0x40 && at(j) <= 0x7e) || rxvt_shift(j))) {
        const std::string_view params = in.substr(pos + 2, j - pos - 2);
        if (c == '[' && params == "200" && at(j) == '~') {
          constexpr std::string_view end_marker = "\x1b[201~";
          const std::size_t paste_end = in.find(end_marker, j + 1);
          const std::size_t stop = paste_end == std::string_view::npos ? in.size() : paste_end;
          events.push_back(KeyEvent{Key::BracketedPaste, std::string(in.substr(j + 1, stop - j - 1))});
          pos = paste_end == std::string_view::npos ? in.size() : paste_end + end_marker.size();
          continue;
        }
        if (auto event = sequence_event(static_cast<char>(c), params, static_cast<char>(at(j)))) {
          events.push_back(*event);
        }
        pos = j + 1;
      } else {
        events.push_back(k(Key::Unrecognized));
        pos = j;
      }
      continue;
    }
    if (b < 32) {
      events.push_back(k(Key::Unrecognized));
      ++pos;
      continue;
    }
    pos += text_at(in, pos, events);
  }
  return events;
}

// the numbers no key has: 11 and 12, and those the terminal's replies had
bool valid_key(Key key) {
  const int v = static_cast<int>(key);
  return v >= 0 && v <= static_cast<int>(Key::Alt9) && v != 11 && v != 12 && v != 37 && v != 38 && v != 44 && v != 45;
}

// feeds the pieces, then lets every wait pass
std::vector<InputEvent> decode(std::string_view in, const std::vector<std::size_t>& sizes) {
  input::KeyDecoder d;
  std::vector<InputEvent> out;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < in.size(); ++i) {
    const std::size_t n = sizes.empty() ? in.size() : std::max<std::size_t>(1, sizes[i % sizes.size()]);
    d.feed(in.substr(pos, n));
    pos += std::min(n, in.size() - pos);
    while (auto event = d.next()) out.push_back(*event);
    FUZZ_CHECK(d.wait_ms() == -1 || d.pending_bytes() > 0);
  }
  while (d.wait_ms() >= 0) {
    d.timeout();
    while (auto event = d.next()) out.push_back(*event);
  }
  FUZZ_CHECK(d.pending_bytes() == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return -1;  // not added to the corpus
  fuzz::Reader reader(data, size);
  // the first bytes choose how the reads cut the input
  std::vector<std::size_t> sizes;
  for (int i = reader.byte() % 8; i > 0; --i) sizes.push_back(reader.byte() % 16 + 1);
  const std::string_view in = reader.rest;

  const std::vector<InputEvent> want = expected_events(in);
  const std::vector<InputEvent> whole = decode(in, {});
  const std::vector<InputEvent> pieces = decode(in, sizes);
  FUZZ_CHECK(whole == want);
  FUZZ_CHECK(pieces == want);

  std::size_t text_bytes = 0;
  for (const InputEvent& decoded : whole) {
    if (const Reply* reply = std::get_if<Reply>(&decoded)) {
      // each reply carries its own figures alone; a position counts from 1
      FUZZ_CHECK(reply->kind == Reply::Kind::KeyboardFlags || reply->flags == 0);
      FUZZ_CHECK(reply->kind == Reply::Kind::SynchronizedOutput || reply->setting == 0);
      const bool position = reply->kind == Reply::Kind::CursorPosition;
      FUZZ_CHECK(position == (reply->row != 0) && position == (reply->column != 0));
      continue;
    }
    const KeyEvent& event = std::get<KeyEvent>(decoded);
    FUZZ_CHECK(valid_key(event.key));
    // Alt with a letter or digit carries what it types
    const bool alt = event.key >= Key::AltA && event.key <= Key::Alt9;
    FUZZ_CHECK(event.key == Key::BracketedPaste || (event.key == Key::Text || alt) == !event.text.empty());
    if (alt) FUZZ_CHECK(event.text.size() == 1 && input::alt_key(event.text[0]) == event.key);
    if (event.key == Key::Text) {
      // one well-formed character, and never a control byte typed into the text
      const input::DecodedChar c = input::decode_utf8(event.text, 0);
      FUZZ_CHECK(c.valid && c.length == event.text.size());
      const auto first = static_cast<unsigned char>(event.text[0]);
      FUZZ_CHECK(first >= 32 && first != 127);
    }
    text_bytes += event.text.size();
  }
  // U+FFFD, 3 bytes, stands for 1 byte or more
  FUZZ_CHECK(text_bytes <= 3 * in.size());
  return 0;
}

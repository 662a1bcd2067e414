// Key decoding: arbitrary bytes are fed to the decoder in pieces of
// arbitrary sizes, and every wait passes once the input ends. A second
// decoder, written from the rules directly over the byte array, must give
// the same keys, and so must the same bytes fed whole. Typed text is only
// ever UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/keys/keys.h"
#include "input/text/text_units.h"

namespace {

using input::Key;
using input::KeyEvent;

constexpr std::size_t max_input = 1 << 16;

bool all_digits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// the value of a run of digits; large ones only need to stay large
unsigned long number(std::string_view digits) {
  unsigned long v = 0;
  for (char c : digits) v = v > 1000000 ? v : v * 10 + static_cast<unsigned long>(c - '0');
  return v;
}

Key code_key(unsigned long code, unsigned long mod) {
  if (code == 13) return mod == 1 ? Key::Enter : (mod == 2 || mod == 3 || mod == 5) ? Key::NewLine : Key::Unrecognized;
  if ((code == 127 || code == 8) && mod == 5) return Key::DeleteWord;
  if (code == 118 || code == 86) return mod == 5 ? Key::CtrlV : mod == 6 ? Key::CtrlShiftV : Key::Unrecognized;
  if ((code == 47 || code == 45) && mod == 5) return Key::Undo;
  return Key::Unrecognized;
}

// a whole sequence ESC <intro> <params> <final>
Key sequence_key(char intro, std::string_view params, char final_byte) {
  std::vector<unsigned long> n;
  std::size_t from = 0;
  if (!params.empty()) {
    for (;;) {
      const std::size_t semi = params.find(';', from);
      const std::string_view field = params.substr(from, semi == std::string_view::npos ? semi : semi - from);
      if (!all_digits(field)) return Key::Unrecognized;
      n.push_back(number(field));
      if (semi == std::string_view::npos) break;
      from = semi + 1;
    }
  }
  if (n.size() > 4) return Key::Unrecognized;
  const unsigned long first = n.empty() ? 0 : n[0];
  const unsigned long mod = n.size() >= 2 ? n[1] : 1;
  if (final_byte >= 'A' && final_byte <= 'D') {
    const bool ctrl = mod == 5 || (n.size() == 1 && first == 5);
    const Key plain[] = {Key::Up, Key::Down, Key::Right, Key::Left};
    const Key with_ctrl[] = {Key::CtrlUp, Key::CtrlDown, Key::CtrlRight, Key::CtrlLeft};
    return (ctrl ? with_ctrl : plain)[final_byte - 'A'];
  }
  if (final_byte == 'H') return Key::Home;
  if (final_byte == 'F') return Key::End;
  if (intro != '[') return Key::Unrecognized;
  if (final_byte == 'u') return code_key(first, mod);
  if (final_byte != '~') return Key::Unrecognized;
  if (n.size() == 3 && first == 27) return code_key(n[2], n[1]);
  if (n.size() > 2) return Key::Unrecognized;
  switch (first) {
    case 1: case 7: return Key::Home;
    case 4: case 8: return Key::End;
    case 3: return mod == 5 ? Key::CtrlDelete : Key::Delete;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    default: return Key::Unrecognized;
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
std::size_t text_at(std::string_view in, std::size_t pos, std::vector<KeyEvent>& events) {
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

std::vector<KeyEvent> expected_events(std::string_view in) {
  std::vector<KeyEvent> events;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  const auto k = [](Key key) { return KeyEvent{key, {}}; };
  std::size_t pos = 0;
  while (pos < in.size()) {
    const unsigned char b = at(pos);
    switch (b) {
      case 1: events.push_back(k(Key::CtrlA)); ++pos; continue;
      case 3: events.push_back(k(Key::CtrlC)); ++pos; continue;
      case 4: events.push_back(k(Key::CtrlD)); ++pos; continue;
      case 5: events.push_back(k(Key::CtrlE)); ++pos; continue;
      case 7: events.push_back(k(Key::CtrlG)); ++pos; continue;
      case 8: case 23: events.push_back(k(Key::DeleteWord)); ++pos; continue;
      case 10: case 13: events.push_back(k(Key::Enter)); ++pos; continue;
      case 11: events.push_back(k(Key::CtrlK)); ++pos; continue;
      case 14: events.push_back(k(Key::CtrlN)); ++pos; continue;
      case 21: events.push_back(k(Key::CtrlU)); ++pos; continue;
      case 22: events.push_back(k(Key::CtrlV)); ++pos; continue;
      case 24: events.push_back(k(Key::CtrlX)); ++pos; continue;
      case 25: events.push_back(k(Key::CtrlY)); ++pos; continue;
      case 26: events.push_back(k(Key::CtrlZ)); ++pos; continue;
      case 31: events.push_back(k(Key::Undo)); ++pos; continue;
      case 127: events.push_back(k(Key::Backspace)); ++pos; continue;
      default: break;
    }
    if (b == 27) {
      if (pos + 1 == in.size() || at(pos + 1) == 27) {  // lone Escape
        events.push_back(k(Key::Unrecognized));
        ++pos;
        continue;
      }
      const unsigned char c = at(pos + 1);
      if (c != '[' && c != 'O') {
        if (c == 127 || c == 8) {
          events.push_back(k(Key::DeleteWord));
        } else if (c == 13 || c == 10) {
          events.push_back(k(Key::NewLine));
        } else if (c < 32) {
          events.push_back(k(Key::Unrecognized));
        } else if ((c >= 'A' && c <= 'D') || c == 'H' || c == 'F') {
          events.push_back(k(sequence_key('[', "", static_cast<char>(c))));
        } else if (c >= 0x80) {
          pos += 1 + text_at(in, pos + 1, events);
          continue;
        } else {
          events.push_back(KeyEvent{Key::Text, std::string(1, static_cast<char>(c))});
        }
        pos += 2;
        continue;
      }
      if (c == '[' && pos + 2 < in.size() && at(pos + 2) == '[') {  // Linux console F1-F5
        events.push_back(k(Key::Unrecognized));
        pos += pos + 3 < in.size() && at(pos + 3) >= 0x40 && at(pos + 3) <= 0x7e ? 4 : 3;
        continue;
      }
      std::size_t j = pos + 2;
      while (j < in.size() && j < pos + 26 && at(j) >= 0x20 && at(j) <= 0x3f) ++j;
      if (j < in.size() && j < pos + 26 && at(j) >= 0x40 && at(j) <= 0x7e) {
        const std::string_view params = in.substr(pos + 2, j - pos - 2);
        if (c == '[' && params == "200" && at(j) == '~') {
          constexpr std::string_view end_marker = "\x1b[201~";
          const std::size_t end = in.find(end_marker, j + 1);
          const std::size_t stop = end == std::string_view::npos ? in.size() : end;
          events.push_back(KeyEvent{Key::Paste, std::string(in.substr(j + 1, stop - j - 1))});
          pos = end == std::string_view::npos ? in.size() : end + end_marker.size();
          continue;
        }
        events.push_back(k(sequence_key(static_cast<char>(c), params, static_cast<char>(at(j)))));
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

bool valid_key(Key key) {
  const int v = static_cast<int>(key);
  return v >= 0 && v <= 36 && v != 11 && v != 12;
}

// feeds the pieces, then lets every wait pass
std::vector<KeyEvent> decode(std::string_view in, const std::vector<std::size_t>& sizes) {
  input::KeyDecoder d;
  std::vector<KeyEvent> out;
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

  const std::vector<KeyEvent> want = expected_events(in);
  const std::vector<KeyEvent> whole = decode(in, {});
  const std::vector<KeyEvent> pieces = decode(in, sizes);
  FUZZ_CHECK(whole == want);
  FUZZ_CHECK(pieces == want);

  std::size_t text_bytes = 0;
  for (const KeyEvent& event : whole) {
    FUZZ_CHECK(valid_key(event.key));
    FUZZ_CHECK(event.key == Key::Paste || (event.key == Key::Text) == !event.text.empty());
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

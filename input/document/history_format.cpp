/*
 * Writes a history entry as one escaped line and reads such lines back into a list of texts and
 * their pastes. The writer escapes text and labels, so a raw tab can only separate fields and a
 * raw line feed can only end a line. The reader walks the bytes line by line and sorts each line
 * into one of two paths: one without backslash or tab is checked and taken as it stands, any other
 * is split at its tabs and unescaped. A line is added whole or not at all, so one bad field costs
 * only its own entry.
 */
#include "input/document/history_format.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "input/text/text_units.h"

namespace input {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  // Start of the run not yet copied: plain bytes go out in one append when an escape or the end is
  // reached. For a, TAB, b that is "a", then "\t" as two characters, then "b".
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    char escape = 0;
    switch (c) {
      case '\\': escape = '\\'; break;
      case '\n': escape = 'n'; break;
      case '\r': escape = 'r'; break;
      case '\t': escape = 't'; break;
      case '\0': escape = '0'; break;
      default: continue;
    }
    out.append(text.substr(plain, i - plain));
    out.push_back('\\');
    out.push_back(escape);
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

// the text of an escaped field; none when it is no such field
std::optional<std::string> unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // A raw NUL spoils the field; this is what makes a line ended with torn_line_end unreadable.
    if (c == '\0') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash with nothing after it, as where a line was cut inside an escape.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      default: return std::nullopt;
    }
  }
  if (first_invalid_utf8(out) != std::string_view::npos) return std::nullopt;
  return out;
}

std::optional<std::size_t> number(std::string_view digits) {
  std::size_t value = 0;
  // 19 digits at most stay below 10^19, which fits in 64 bits.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits must fill the field: "12x" stops early and is refused.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "start,length,label", inside the text and after the paste before it
std::optional<CollapsedPaste> read_paste(std::string_view field, std::size_t text_size, std::size_t after) {
  // Only the first two commas divide the field, so a label may hold commas unescaped.
  const std::size_t comma = field.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::size_t second = field.find(',', comma + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto start = number(field.substr(0, comma));
  const auto length = number(field.substr(comma + 1, second - comma - 1));
  auto label = unescape(field.substr(second + 1));
  // The start is checked before the subtraction, which therefore cannot wrap, and no sum can
  // overflow. In a text of 10 bytes, start 4 allows length 6 but not 7.
  if (!start || !length || !label || *length == 0 || *start < after || *start > text_size ||
      *length > text_size - *start) {
    return std::nullopt;
  }
  return CollapsedPaste{*start, *length, std::move(*label)};
}

// one line without its line feed; false when it cannot be read
bool read_line(std::string_view line, bool plain, bool lend, HistoryEntries& into) {
  // no empty entry is written: a blank line is a hand's
  if (line.empty()) return false;
  if (plain) {
    // no escape, no paste: the line is the text
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
    if (first_invalid_utf8(line) != std::string_view::npos) return false;
    if (lend) {
      into.texts.push_back_lent(line);
    } else {
      into.texts.push_back(line);
    }
    return true;
  }
  const std::size_t tab = line.find('\t');
  auto text = unescape(line.substr(0, tab));
  if (!text) return false;
  CollapsedPastes pastes;
  for (std::size_t at = tab; at != std::string_view::npos;) {
    const std::size_t next = line.find('\t', at + 1);
    const std::string_view field = line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    // Offsets count bytes of the unescaped text, so the text has to be decoded first.
    auto paste = read_paste(field, text->size(), pastes.empty() ? 0 : pastes.back().end());
    if (!paste) return false;
    pastes.push_back(std::move(*paste));
    at = next;
  }
  // The size before the text is added is the index the entry is about to get, so this must come
  // before the push_back below.
  if (!pastes.empty()) into.pastes.push_back({into.texts.size(), std::move(pastes)});
  into.texts.push_back(*text);
  return true;
}

}  // namespace

// To be read back, the pastes must be ascending without overlap and the text valid UTF-8;
// otherwise the reader drops the whole line.
void append_history_line(std::string& out, std::string_view text, const CollapsedPastes& pastes) {
  append_escaped(out, text);
  for (const CollapsedPaste& p : pastes) {
    out.push_back('\t');
    out.append(std::to_string(p.start));
    out.push_back(',');
    out.append(std::to_string(p.length));
    out.push_back(',');
    append_escaped(out, p.label);
  }
  out.push_back('\n');
}

std::size_t read_history_lines(std::string_view bytes, HistoryEntries& into, bool lend) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  // where the next backslash and tab are: most lines hold neither, and are
  // taken as they stand
  auto next_of = [&](char c, std::size_t from) {
    const void* p = from < size ? std::memchr(data + from, c, size - from) : nullptr;
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - data) : size;
  };
  // one block for the texts and a slot for each line, found before
  std::size_t lines = 0;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))) != nullptr;
       ++p) {
    ++lines;
  }
  // Unescaping never lengthens a text, so the size of the input is room enough for every copy.
  into.texts.reserve(lines, lend ? 0 : size);
  std::size_t backslash = next_of('\\', 0);
  std::size_t tab = next_of('\t', 0);
  std::size_t at = 0;
  while (at < size) {
    const void* lf = std::memchr(data + at, '\n', size - at);
    if (lf == nullptr) break;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    // Searched again only once the last find lies behind this line. With the next backslash at
    // 500, lines ending at 40 and 90 need no search, and when none is left the value stays at
    // size.
    if (backslash < at) backslash = next_of('\\', at);
    if (tab < at) tab = next_of('\t', at);
    // The result is ignored on purpose: an unreadable line is passed over and still counts as
    // taken.
    read_line(bytes.substr(at, end - at), backslash > end && tab > end, lend, into);
    at = end + 1;
  }
  return at;
}

}  // namespace input

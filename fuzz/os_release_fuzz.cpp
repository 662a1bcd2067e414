// os-release parsing. Arbitrary contents give the pairs that a second reading
// of the rules gives (lines at LF, blanks trimmed, split at the first "=",
// one pair of enclosing double quotes dropped, later keys win); and a file
// written from arbitrary pairs, with blanks, comments and CR LF ends around
// them, reads back as those pairs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

using Pairs = std::map<std::string, std::string, std::less<>>;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

Pairs expected_pairs(std::string_view contents) {
  Pairs pairs;
  std::size_t line_start = 0;
  while (line_start < contents.size()) {
    std::size_t line_end = line_start;
    while (line_end < contents.size() && contents[line_end] != '\n') ++line_end;
    const std::string_view line = trimmed(contents.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = 0;
    while (eq < line.size() && line[eq] != '=') ++eq;
    if (eq == 0 || eq == line.size()) continue;
    std::string_view value = trimmed(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    pairs[std::string(trimmed(line.substr(0, eq)))] = std::string(value);
  }
  return pairs;
}

// a key that survives writing: no blank at its ends, no "=", LF, or "#" first
std::string usable_key(std::string_view raw) {
  std::string key;
  for (const char c : raw) {
    if (c != '=' && c != '\n') key += c;
  }
  key = std::string(trimmed(key));
  if (!key.empty() && key[0] == '#') key[0] = 'K';
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(platform::parse_os_release(contents) == expected_pairs(contents));

  // the same bytes read as pairs to write out
  fuzz::Reader in(data, size);
  Pairs written;
  std::string file = "# written by the fuzzer\r\n\n";
  while (!in.empty()) {
    const std::uint8_t style = in.byte();
    const std::string key = usable_key(in.until('\x01'));
    std::string value;
    for (const char c : in.until('\x02')) {
      if (c != '\n') value += c;
    }
    if (key.empty()) continue;
    const std::string around = style & 1 ? " \t" : "";
    if (style & 2) {
      file += around + key + around + "=" + around + "\"" + value + "\"" + around;
    } else {
      // unquoted, the value loses its blanks at both ends and an enclosing
      // pair of quotes
      value = std::string(trimmed(value));
      const bool enclosed = value.size() >= 2 && value.front() == '"' && value.back() == '"';
      file += key + "=" + (enclosed ? '"' + value + '"' : value);
    }
    file += style & 4 ? "\r\n" : "\n";
    if (style & 8) file += "   # a comment = with an equals sign\n";
    written[key] = value;
  }
  FUZZ_CHECK(platform::parse_os_release(file) == written);
  return 0;
}

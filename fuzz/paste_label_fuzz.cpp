// The label of a long paste and its two excerpts. The label must be the fixed
// pieces around the excerpts and the word count; each excerpt, read back
// against its window, must account for every byte of it: a space for CR, LF
// or tab, the byte itself for other printable ASCII, a whole well-formed UTF-8
// sequence copied, and "?" for any other byte. An excerpt of a window placed
// anywhere never reads past the paste.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "input/document/paste_label.h"

namespace {

std::size_t sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool whole_sequence(std::string_view bytes, std::size_t at) {
  const std::size_t n = sequence_length(static_cast<unsigned char>(bytes[at]));
  if (n == 0 || at + n > bytes.size()) return false;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(bytes[at + k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// walks the excerpt and the window side by side
void check_excerpt(std::string_view excerpt, std::string_view window) {
  std::size_t e = 0;
  std::size_t w = 0;
  while (w < window.size()) {
    FUZZ_CHECK(e < excerpt.size());
    const auto b = static_cast<unsigned char>(window[w]);
    if (b == '\r' || b == '\n' || b == '\t') {
      FUZZ_CHECK(excerpt[e] == ' ');
      ++e, ++w;
    } else if (b >= 0x20 && b < 0x7F) {
      FUZZ_CHECK(excerpt[e] == static_cast<char>(b));
      ++e, ++w;
    } else if (whole_sequence(window, w)) {
      const std::size_t n = sequence_length(b);
      FUZZ_CHECK(excerpt.substr(e, n) == window.substr(w, n));
      e += n, w += n;
    } else {
      FUZZ_CHECK(excerpt[e] == '?');
      ++e, ++w;
    }
  }
  FUZZ_CHECK(e == excerpt.size());
}

std::size_t expect(std::string_view label, std::size_t at, std::string_view piece) {
  FUZZ_CHECK(label.substr(at, piece.size()) == piece);
  return at + piece.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t first = in.u16();
  const std::size_t window = in.byte();
  std::string paste(in.rest);

  // any window, also one that starts or ends beyond the paste
  const std::string excerpt = input::sanitize_window(paste, first, window);
  const std::string_view inside =
      first < paste.size() ? std::string_view(paste).substr(first, window) : std::string_view();
  check_excerpt(excerpt, inside);

  // labels are made only for pastes of more than 120 bytes
  if (paste.empty()) paste = "x";
  while (paste.size() <= 120) paste += paste;
  const std::string label = input::paste_label(paste);
  const std::string_view head = std::string_view(paste).substr(0, 24);
  const std::string_view tail = std::string_view(paste).substr(paste.size() - 36);

  std::size_t at = expect(label, 0, "\x1b[1;32m[\x1b[0m\x1b[2m");
  const std::size_t head_end = label.find('\x1b', at);
  FUZZ_CHECK(head_end != std::string::npos);
  check_excerpt(std::string_view(label).substr(at, head_end - at), head);
  at = expect(label, head_end, "\x1b[0m\x1b[0m ...... \x1b[2m");
  const std::size_t tail_end = label.find('\x1b', at);
  FUZZ_CHECK(tail_end != std::string::npos);
  check_excerpt(std::string_view(label).substr(at, tail_end - at), tail);
  at = expect(label, tail_end, "\x1b[0m\x1b[0m: \x1b[1;33m");

  const std::size_t count_end = label.find('\x1b', at);
  FUZZ_CHECK(count_end != std::string::npos && count_end > at);
  const std::string_view count = std::string_view(label).substr(at, count_end - at);
  long long words = 0;
  for (const char c : count) {
    FUZZ_CHECK(c >= '0' && c <= '9');
    words = words * 10 + (c - '0');
  }
  // the byte size over 5.1, to the nearest whole number
  FUZZ_CHECK(std::fabs(static_cast<double>(paste.size()) / 5.1 - static_cast<double>(words)) <= 0.5);
  at = expect(label, count_end, "\x1b[0m words\x1b[1;32m]\x1b[0m");
  FUZZ_CHECK(at == label.size());
  return 0;
}

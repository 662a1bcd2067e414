/*
 * Builds a label from the two ends of a paste and a word count estimated from its size.
 * paste_label cuts the two windows and adds the colours, while sanitize_window makes each window
 * printable on one line. Neither keeps state, so equal bytes give equal labels.
 */
#include "input/document/paste_label.h"

#include <cmath>

#include "input/text/text_units.h"

namespace input {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view bold_green = "\x1b[1;32m";
constexpr std::string_view bold_yellow = "\x1b[1;33m";

constexpr std::size_t head_window = 24;
constexpr std::size_t tail_window = 36;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string sanitize_window(std::string_view paste, std::size_t first, std::size_t window) {
  std::string out;
  // never read past the paste, whatever the caller asks for
  if (first >= paste.size()) return out;
  const std::string_view bytes = paste.substr(first, window);
  std::size_t j = 0;
  while (j < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[j]);
    if (b < 0x80) {
      if (b == '\r' || b == '\n' || b == '\t') {
        out += ' ';
      } else if (b < 0x20 || b == 0x7F) {
        // ESC lands here too, so a colour code in the paste shows as "?[0m".
        out += '?';
      } else {
        out += static_cast<char>(b);
      }
      ++j;
      continue;
    }
    const std::size_t length = utf8_sequence_length(b);
    // The sequence must fit the window, not just the paste: three bytes starting at 22 of 24
    // become two marks.
    bool whole = length != 0 && j + length <= bytes.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = is_continuation(static_cast<unsigned char>(bytes[j + k]));
    }
    if (whole) {
      out.append(bytes.substr(j, length));
      j += length;
    } else {
      // a cut, broken or stray sequence shows one mark per byte
      out += '?';
      ++j;
    }
  }
  return out;
}

std::string paste_label(std::string_view paste) {
  const std::size_t size = paste.size();
  // A short paste starts its tail at 0, as the unsigned subtraction would wrap; 121 bytes start it
  // at 85.
  const std::size_t tail_first = size > tail_window ? size - tail_window : 0;
  // Estimated from bytes without scanning the text: 121 / 5.1 rounds to 24.
  const long long words = std::llround(static_cast<double>(size) / 5.1);

  std::string label;
  // Enough for one allocation: sanitizing never lengthens a window, so the label is at most 133
  // bytes plus the digits.
  label.reserve(160);
  label.append(bold_green).append("[").append(reset);
  label.append(dim).append(sanitize_window(paste, 0, head_window)).append(reset).append(reset);
  label.append(" ...... ");
  label.append(dim).append(sanitize_window(paste, tail_first, tail_window)).append(reset).append(reset);
  label.append(": ");
  label.append(bold_yellow).append(std::to_string(words)).append(reset);
  label.append(" words");
  label.append(bold_green).append("]").append(reset);
  return label;
}

}  // namespace input

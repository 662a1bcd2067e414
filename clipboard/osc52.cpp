/*
 * Turns text into a terminal escape sequence, base64 inside and optionally split for screen, and
 * separately finds the descriptor to write it to.
 */
#include "clipboard/osc52.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix.h"

namespace clipboard {

// Division comes first, to round up to whole groups: 4 bytes give 6 / 3 * 4 = 8.
std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(base64_size(bytes.size()));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a byte from 0x80 up could sign-extend, and v >> 18, which has no mask,
    // would index past the table.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    // One byte left gives two digits and "==", two give three and "=".
    out += {digits[v >> 18], digits[(v >> 12) & 63], left == 2 ? digits[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

std::string osc52_sequence(std::string_view text, bool through_screen) {
  const std::string whole = "\x1b]52;c;" + base64(text) + "\a";
  if (!through_screen) return whole;
  constexpr std::size_t piece = 76;
  std::string out;
  // 60 bytes of text make 80 digits, 88 with the framing: pieces of 76 and 12.
  for (std::size_t at = 0; at < whole.size(); at += piece) {
    out.append("\x1bP").append(std::string_view(whole).substr(at, piece)).append("\x1b\\");
  }
  return out;
}

int open_terminal() {
  // O_NOCTTY: a process without a controlling terminal gets none from this
  const int fd = platform::retry_on_eintr([] { return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd >= 0) return fd;
  // This is standard output itself, not a duplicate, so closing it would close the program's own.
  return ::isatty(1) == 1 ? 1 : -1;
}

}  // namespace clipboard

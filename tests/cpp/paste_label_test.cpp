/*
 * Pins down the exact bytes of the label for a long paste and of the cleaned text windows inside
 * it. sanitize_window is tested alone on small inputs, while head_of and tail_of call it with the
 * widths 24 and 36. The mixed-text cases then look for those same windows within paste_label's
 * output, so the label and its parts have to agree. Colour escapes are compared too, so a changed
 * style or reset fails here.
 */
#include "input/document/paste_label.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using input::paste_label;
using input::sanitize_window;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

std::string head_of(std::string_view paste) { return sanitize_window(paste, 0, 24); }
// Needs at least 36 bytes: with a shorter paste the unsigned start would wrap around. For 137
// bytes the window starts at 101.
std::string tail_of(std::string_view paste) { return sanitize_window(paste, paste.size() - 36, 36); }

TEST(PasteLabel, SmallestPasteHasEveryPieceInOrder) {
  const std::string want = std::string("\x1b[1;32m[\x1b[0m") +          // opening bracket
                           "\x1b[2m" + repeat('x', 24) + "\x1b[0m\x1b[0m" +  // head
                           " ...... " +                                   // gap
                           "\x1b[2m" + repeat('x', 36) + "\x1b[0m\x1b[0m" +  // tail
                           ": " +                                          // separator
                           "\x1b[1;33m24\x1b[0m" +                         // count
                           " words" +                                      // unit
                           "\x1b[1;32m]\x1b[0m";                           // closing bracket
  EXPECT_EQ(paste_label(repeat('x', 121)), want);
}

// 121 / 5.1 is 23.73, so that count is 24. Sizes 170 and 171 lie on either side of 33.5, which
// tells rounding from cutting off.
TEST(PasteLabel, CountIsSizeOverFivePointOneRounded) {
  const struct {
    std::size_t size;
    std::string_view count;
  } cases[] = {
      {121, "\x1b[1;33m24\x1b[0m"},
      {170, "\x1b[1;33m33\x1b[0m"},   // 33.33
      {171, "\x1b[1;33m34\x1b[0m"},   // 33.53
      {1000, "\x1b[1;33m196\x1b[0m"},  // 196.08
  };
  for (const auto& c : cases) {
    const std::string label = paste_label(repeat('a', c.size));
    EXPECT_NE(label.find(std::string(": ") + std::string(c.count) + " words"), std::string::npos)
        << "size " << c.size << ": " << label;
  }
}

TEST(PasteLabel, HeadAndTailOfMixedText) {
  std::string bytes_1_to_129;
  // Value b lands at index b - 1. The tail starts at 129 - 36 = 93 and so holds the values 94 to
  // 129: 33 printable ones, then DEL and two stray continuation bytes, each shown as "?".
  for (int b = 1; b <= 129; ++b) bytes_1_to_129 += static_cast<char>(b);

  const std::string x23_e_y100 = repeat('x', 23) + "\xc3\xa9" + repeat('y', 100);
  const std::string x100_euro_y34 = repeat('x', 100) + "\xe2\x82\xac" + repeat('y', 34);
  const std::string controls = "a\tb\nc\r\nd" + repeat('z', 200);

  const struct {
    std::string_view name;
    std::string paste;
    std::string head;
    std::string tail;
  } cases[] = {
      // the two bytes of the e-acute would cross byte 24
      {"e-acute across the head's end", x23_e_y100, repeat('x', 23) + "?", repeat('y', 36)},
      // the tail window opens on the euro sign's second byte
      {"euro sign cut by the tail's start", x100_euro_y34, repeat('x', 24), "??" + repeat('y', 34)},
      {"tab, LF and CR LF become spaces", controls, "a b c  d" + repeat('z', 16), repeat('z', 36)},
      {"bytes 1 to 129", bytes_1_to_129, "????????  ?? ???????????",
       std::string(bytes_1_to_129.substr(93, 33)) + "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(head_of(c.paste), c.head) << c.name;
    EXPECT_EQ(tail_of(c.paste), c.tail) << c.name;
    const std::string label = paste_label(c.paste);
    EXPECT_NE(label.find("\x1b[2m" + c.head + "\x1b[0m\x1b[0m ...... \x1b[2m" + c.tail + "\x1b[0m\x1b[0m: "),
              std::string::npos)
        << c.name << ": " << label;
  }
}

TEST(SanitizeWindow, ByteClasses) {
  const struct {
    std::string_view name;
    // A view carries its length, so the NUL row can pass three bytes where a plain literal would
    // end at the NUL.
    std::string_view in;
    // Counted in bytes, not characters: 5 bytes over two letters and a 4-byte sequence take in
    // three of its bytes, and each becomes one "?".
    std::size_t window;
    std::string_view want;
  } cases[] = {
      {"printable ASCII kept", "ab~ Z", 5, "ab~ Z"},
      {"ESC and DEL marked", "\x1b[1m\x7f", 5, "?[1m?"},
      {"NUL marked", std::string_view("a\0b", 3), 3, "a?b"},
      {"whole 2, 3 and 4 byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 9,
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"4-byte sequence cut by the window", "ab\xf0\x9f\x98\x80", 5, "ab???"},
      {"lead byte without continuation", "\xe2\x82x", 3, "??x"},
      {"stray continuation byte", "\x80\x81" "a", 3, "??a"},
      {"bytes F8 to FF", "\xf8\xff", 2, "??"},
      {"window stops at the end of the text", "abc", 10, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_window(c.in, 0, c.window), c.want) << c.name;
  }
  EXPECT_EQ(sanitize_window("abcdef", 2, 3), "cde");
  // A start past the end gives an empty string, not an exception.
  EXPECT_EQ(sanitize_window("abc", 5, 3), "");
}

}  // namespace

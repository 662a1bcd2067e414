/*
 * Pins the base64 encoding and its size calculation to fixed results, then the OSC 52 clipboard
 * sequence that carries such text, both bare and wrapped in pieces for screen.
 */
#include "clipboard/osc52.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(Base64, PaddingAndEveryDigit) {
  const struct {
    // A view with its own length, so an input can hold a NUL byte: the sv suffix keeps what
    // follows it.
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {"h", "aA=="},
      {"he", "aGU="},
      {"hello", "aGVsbG8="},
      {"\xff\xfe\xfd\x00\x01"sv, "//79AAE="},
      {"\xfb\xff\xbf", "+/+/"},
      {"caf\xc3\xa9\n", "Y2Fmw6kK"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipboard::base64(c.in), c.want) << c.in;
    // Four digits for each started group of three bytes: 5 bytes give 8, padding included.
    EXPECT_EQ(clipboard::base64_size(c.in.size()), c.want.size()) << c.in;
  }
}

TEST(Osc52, DirectAndInScreenPieces) {
  EXPECT_EQ(clipboard::osc52_sequence("hello", false), "\x1b]52;c;aGVsbG8=\a");
  EXPECT_EQ(clipboard::osc52_sequence("hello", true), "\x1bP\x1b]52;c;aGVsbG8=\a\x1b\\");

  // 60 bytes of text: 80 of base64, 88 in the sequence; screen's pieces are
  // 76 and 12 bytes, and put together they are the sequence again
  const std::string text(60, 'x');
  const std::string whole = clipboard::osc52_sequence(text, false);
  // 7 bytes of prefix, 80 of base64 and the BEL; a whole shorter than 76 would make substr(76)
  // throw.
  ASSERT_EQ(whole.size(), 88u);
  const std::string pieces = clipboard::osc52_sequence(text, true);
  EXPECT_EQ(pieces, "\x1bP" + whole.substr(0, 76) + "\x1b\\" + "\x1bP" + whole.substr(76) + "\x1b\\");
}

}  // namespace

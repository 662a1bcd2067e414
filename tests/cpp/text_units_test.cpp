#include "input/text/text_units.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/document.h"

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

std::vector<std::size_t> grapheme_lengths(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = next_grapheme_boundary(text, i);
    out.push_back(n - i);
    i = n;
  }
  return out;
}

TEST(ExtendingSet, TableHasTheListedRangesSortedAndDisjoint) {
  const auto ranges = extending_ranges();
  ASSERT_EQ(ranges.size(), 105u);
  std::size_t code_points = 0;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    ASSERT_LE(ranges[k].first, ranges[k].last) << "range " << k;
    if (k > 0) {
      ASSERT_LT(ranges[k - 1].last + 1, ranges[k].first) << "range " << k;
    }
    code_points += ranges[k].last - ranges[k].first + 1;
  }
  EXPECT_EQ(code_points, 1023u);
}

TEST(ExtendingSet, MembershipFollowsTheTableAtEveryEdge) {
  for (const auto& r : extending_ranges()) {
    EXPECT_TRUE(is_extending(r.first)) << std::hex << r.first;
    EXPECT_TRUE(is_extending(r.last)) << std::hex << r.last;
    EXPECT_TRUE(is_extending(r.first + (r.last - r.first) / 2)) << std::hex << r.first;
    // neighbours just outside; adjacent ranges never touch, so these are gaps
    EXPECT_FALSE(is_extending(r.first - 1)) << std::hex << r.first - 1;
    EXPECT_FALSE(is_extending(r.last + 1)) << std::hex << r.last + 1;
  }
  for (std::uint32_t cp : {0u, 0x41u, 0x200Du, 0x0903u, 0x1100u, 0x1161u, 0x1F1E6u, 0x10FFFFu}) {
    EXPECT_FALSE(is_extending(cp)) << std::hex << cp;
  }
}

TEST(RegionalIndicator, CoversTheTwentySixLetters) {
  EXPECT_FALSE(is_regional_indicator(0x1F1E5));
  EXPECT_TRUE(is_regional_indicator(0x1F1E6));
  EXPECT_TRUE(is_regional_indicator(0x1F1FF));
  EXPECT_FALSE(is_regional_indicator(0x1F200));
}

TEST(DecodeUtf8, DecodesOrRejectsOneCodePoint) {
  struct {
    std::string_view in;
    std::size_t pos;
    DecodedChar want;
  } cases[] = {
      {"a", 0, {0x61, 1, true}},
      {"\xc3\xa9", 0, {0xE9, 2, true}},
      {"\xe2\x82\xac", 0, {0x20AC, 3, true}},
      {"\xf0\x9f\x91\x8d", 0, {0x1F44D, 4, true}},
      {"x\xc3\xa9", 1, {0xE9, 2, true}},
      {"\xc3", 0, {0, 1, false}},              // lead byte cut by the end
      {"ab\xe2\x82", 2, {0, 1, false}},        // three-byte lead, one continuation left
      {"\x80", 0, {0, 1, false}},              // lone continuation byte
      {"\xf8\x88\x80\x80\x80", 0, {0, 1, false}},
      {"\xff", 0, {0, 1, false}},
      {"\xe2\x28\xa1", 0, {0, 1, false}},      // second byte not a continuation
      {"\xe2\x82\x28", 0, {0, 1, false}},      // third byte not a continuation
      // well-formed as Unicode (and Python) define it: the edges of each
      // lead's range of second bytes
      {"\xc2\x80", 0, {0x80, 2, true}},
      {"\xc0\x80", 0, {0, 1, false}},  // overlong U+0000
      {"\xc1\xbf", 0, {0, 1, false}},  // overlong U+007F
      {"\xe0\xa0\x80", 0, {0x800, 3, true}},
      {"\xe0\x9f\xbf", 0, {0, 1, false}},  // overlong U+07FF
      {"\xed\x9f\xbf", 0, {0xD7FF, 3, true}},
      {"\xed\xa0\x80", 0, {0, 1, false}},  // surrogate U+D800
      {"\xef\xbf\xbd", 0, {0xFFFD, 3, true}},
      {"\xf0\x90\x80\x80", 0, {0x10000, 4, true}},
      {"\xf0\x8f\xbf\xbf", 0, {0, 1, false}},  // overlong U+FFFF
      {"\xf4\x8f\xbf\xbf", 0, {0x10FFFF, 4, true}},
      {"\xf4\x90\x80\x80", 0, {0, 1, false}},  // U+110000
      {"\xf5\x80\x80\x80", 0, {0, 1, false}},
      {"\xf7\xbf\xbf\xbf", 0, {0, 1, false}},
      {"a", 1, {0, 1, false}},  // at the end
      {"a", 7, {0, 1, false}},  // beyond it
      {std::string_view("\0", 1), 0, {0, 1, true}},
  };
  for (const auto& c : cases) {
    const DecodedChar got = decode_utf8(c.in, c.pos);
    EXPECT_EQ(got.code_point, c.want.code_point) << testing::PrintToString(c.in) << " @" << c.pos;
    EXPECT_EQ(got.length, c.want.length) << testing::PrintToString(c.in) << " @" << c.pos;
    EXPECT_EQ(got.valid, c.want.valid) << testing::PrintToString(c.in) << " @" << c.pos;
  }
}

// Against what Python's bytes.decode finds: the first offset it rejects, and
// errors="replace", one U+FFFD for each maximal part that is not UTF-8.
TEST(Utf8Validity, FirstInvalidAndReplacementAsPythonDecodes) {
  const std::string r(replacement_character);
  const std::size_t none = std::string_view::npos;
  const struct {
    std::string_view in;
    std::size_t first_invalid;
    std::string replaced;
  } cases[] = {
      {"", none, ""},
      {"plain ASCII, longer than one word", none, "plain ASCII, longer than one word"},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", none, "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
      {"a\x9b" "2JB", 1, "a" + r + "2JB"},  // the 8-bit CSI
      {"caf\xe9", 3, "caf" + r},          // Latin-1
      {"\xe2\x82", 0, r},                 // cut short by the end
      {"\xe2\x82x", 0, r + "x"},          // cut short by a letter
      {"\xed\xa0\x80", 0, r + r + r},     // surrogate
      {"\xc0\x80", 0, r + r},              // overlong
      {"\xf0\x90\x80", 0, r},             // four-byte lead, two of three continuations
      {"\xf4\x90\x80\x80", 0, r + r + r + r},
      {"\xf8\x88\x80\x80\x80", 0, r + r + r + r + r},
      {"\xe0\x9f\xbf", 0, r + r + r},
      {"\xff\xfe", 0, r + r},
      {"abcdefgh\x80ijklmnop", 8, "abcdefgh" + r + "ijklmnop"},  // past the first word
      {"\xf0\x9f\x98\x80\xf0\x9f", 4, "\xf0\x9f\x98\x80" + r},
      {"\xe2\x82\xac\x80", 3, "\xe2\x82\xac" + r},
      {std::string_view("a\0b", 3), none, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_invalid_utf8(c.in), c.first_invalid) << testing::PrintToString(c.in);
    std::string text(c.in);
    replace_invalid_utf8(text);
    EXPECT_EQ(text, c.replaced) << testing::PrintToString(c.in);
  }
}

// Any bytes: the replaced text is valid and keeps every well-formed character
// in order; the first invalid offset is where decoding one by one fails.
TEST(Utf8Validity, ArbitraryBytesBecomeValid) {
  std::mt19937 rng(2024);
  const std::string_view pieces[] = {"a", "bcdefghij", "\xc3\xa9", "\xe4\xb8\xad", "\U0001F44D", "\x80", "\xbf",
                                     "\xc0", "\xc3", "\xe0", "\xe2\x82", "\xed", "\xa0", "\xf0\x9f", "\xf4",
                                     "\x90", "\xf5", "\xff"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 16);
    for (int k = 0; k < count; ++k) text += pieces[rng() % std::size(pieces)];
    std::size_t want = std::string_view::npos;
    std::string valid_parts;
    for (std::size_t i = 0; i < text.size();) {
      const DecodedChar c = decode_utf8(text, i);
      if (c.valid) valid_parts.append(text, i, c.length);
      if (!c.valid && want == std::string_view::npos) want = i;
      i += c.length;
    }
    ASSERT_EQ(first_invalid_utf8(text), want) << testing::PrintToString(text);
    std::string replaced = text;
    replace_invalid_utf8(replaced);
    ASSERT_EQ(first_invalid_utf8(replaced), std::string_view::npos) << testing::PrintToString(text);
    if (want == std::string_view::npos) {
      ASSERT_EQ(replaced, text);
    }
    std::string without;
    for (std::size_t at = 0; at < replaced.size();) {
      const std::size_t found = replaced.find(replacement_character, at);
      without += replaced.substr(at, found - at);
      if (found == std::string::npos) break;
      at = found + replacement_character.size();
    }
    ASSERT_EQ(without, valid_parts) << testing::PrintToString(text);
  }
}

TEST(NextGraphemeBoundary, SplitsTextIntoGraphemes) {
  const std::string ri = "\U0001F1E6";  // regional indicator A, 4 bytes
  const std::string man = "\U0001F468", woman = "\U0001F469", girl = "\U0001F467";
  struct {
    std::string in;
    std::vector<std::size_t> want;
  } cases[] = {
      {"abc", {1, 1, 1}},
      {"e\u0301\u0301x", {5, 1}},
      {"\r\n", {2}},
      {"\r\r\n", {1, 2}},
      {"\r\n\u0301", {2, 2}},  // nothing attaches to CR LF
      {"\r\u0301", {3}},
      {"\n\u0301", {3}},
      {"\r", {1}},
      {ri + ri + ri, {8, 4}},
      {ri + ri + "\u0301", {8, 2}},  // nothing attaches to a pair
      {ri + "\u0301", {6}},
      {ri + "x", {4, 1}},
      {man + "\u200d" + woman + "\u200d" + girl, {18}},
      {"a\u200d\u0301b", {6, 1}},
      {"a\u200d", {4}},
      {"\U0001F44D\U0001F3FD", {8}},
      {"a\ufe0f\ufe0fb", {7, 1}},
      {"\u0301\u0301a", {4, 1}},
      {"\u200d", {3}},
      {"\u1100\u1161", {3, 3}},
      {"\u0915\u094d\u0937", {6, 3}},
      {"x\u0903", {1, 3}},
      {"\xff", {1}},
      {"e\xcc\x81\xff\xcc\x81", {3, 1, 2}},    // invalid byte ends the grapheme before it
      {"\xe2\x28\xa1", {1, 1, 1}},
      {"a\xcc", {1, 1}},
      {"a\u200d\xff", {4, 1}},                 // joiner before an invalid byte
      {"a\u200d\n", {4, 1}},                   // a joiner never takes a line break
      {"a\u200d\x1b" "c", {4, 1, 1}},          // nor any other control
      {"a\u200d\xf0\x82\x80\x8d", {4, 1, 1, 1, 1}},  // an overlong joiner is four invalid bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grapheme_lengths(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(NextGraphemeBoundary, AtOrPastTheEndGivesTheSize) {
  EXPECT_EQ(next_grapheme_boundary("", 0), 0u);
  EXPECT_EQ(next_grapheme_boundary("ab", 2), 2u);
  EXPECT_EQ(next_grapheme_boundary("ab", 9), 2u);
}

TEST(PrevGraphemeStart, FindsTheLastBoundaryBeforeThePosition) {
  // graphemes: a [0,1) é [1,3) e with two marks [3,8) CR LF [8,10)
  const std::string_view text = "a\xc3\xa9" "e\u0301\u0301\r\n";
  struct {
    std::size_t pos;
    std::size_t want;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 3}, {8, 3}, {9, 8}, {10, 8}};
  for (const auto& c : cases) EXPECT_EQ(prev_grapheme_start(text, c.pos), c.want) << "pos " << c.pos;
}

TEST(GraphemeWidth, IsTheWidestUnit) {
  ASSERT_TRUE(utf8_locale);
  // the -1 case only means something if wcwidth really answers -1 here
  ASSERT_EQ(::wcwidth(static_cast<wchar_t>(0x85)), -1);
  struct {
    std::string_view in;
    int want;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"ab", 1},  // widest, not the sum
      {"e\u0301", 1},
      {"\u0301", 0},
      {"\x07", 0},
      {"\x7f", 0},
      {std::string_view("\0", 1), 0},
      {"\u4e2d", 2},
      {"a\u4e2d", 2},
      {"\u0085", 1},        // wcwidth -1
      {"\xed\xa0\x80", 1},  // a surrogate's bytes: invalid, 1 each
      {"\xff", 1},
      {"\U0001F468\u200d\U0001F469", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grapheme_width(c.in, 0, c.in.size()), c.want) << testing::PrintToString(c.in);
  }
}

TEST(GraphemeWidth, MeasuresOnlyTheRange) {
  ASSERT_TRUE(utf8_locale);
  const std::string_view text = "a\u4e2d";
  EXPECT_EQ(grapheme_width(text, 0, 1), 1);
  EXPECT_EQ(grapheme_width(text, 1, 4), 2);
  EXPECT_EQ(grapheme_width(text, 1, 2), 1);  // a cut sequence is an invalid byte
  EXPECT_EQ(grapheme_width(text, 2, 2), 0);
}

// a b é c d e f g h i j: 12 bytes, é at 2..3
constexpr std::string_view stops_text = "ab\xc3\xa9" "cdefghij";

TEST(CursorStops, PasteInTheMiddleIsOneUnit) {
  const Document doc{std::string(stops_text), 0, {{5, 3, "[x]"}}};
  struct {
    std::size_t pos;
    std::size_t want_next;
    std::size_t want_prev;
  } cases[] = {
      {0, 1, 0},  {1, 2, 0},  {2, 4, 1},   {4, 8, 2},  // the grapheme before the paste and the paste together
      {5, 8, 4},  {7, 8, 5},  {8, 9, 5},   {11, 12, 10}, {12, 12, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_cursor_stop(doc, c.pos), c.want_next) << "pos " << c.pos;
    EXPECT_EQ(prev_cursor_stop(doc, c.pos), c.want_prev) << "pos " << c.pos;
  }
}

TEST(CursorStops, PasteAtTheStartAndAPasteOverAMultibyteBoundary) {
  const Document doc{std::string(stops_text), 0, {{0, 2, "[x]"}, {4, 4, "[y]"}}};
  EXPECT_EQ(prev_cursor_stop(doc, 2), 0u);
  EXPECT_EQ(prev_cursor_stop(doc, 4), 2u);
  EXPECT_EQ(prev_cursor_stop(doc, 8), 4u);
  EXPECT_EQ(next_cursor_stop(doc, 0), 2u);
  EXPECT_EQ(next_cursor_stop(doc, 2), 8u);
}

TEST(CursorStops, WithoutPastesFollowGraphemes) {
  const Document doc{"e\u0301x", 0};
  EXPECT_EQ(next_cursor_stop(doc, 0), 3u);
  EXPECT_EQ(next_cursor_stop(doc, 3), 4u);
  EXPECT_EQ(next_cursor_stop(doc, 4), 4u);
  EXPECT_EQ(prev_cursor_stop(doc, 4), 3u);
  EXPECT_EQ(prev_cursor_stop(doc, 3), 0u);
  EXPECT_EQ(prev_cursor_stop(doc, 0), 0u);
}

// Any bytes at all: every walk advances, stays within the text, and the
// backward step agrees with the forward walk.
TEST(TextUnits, ArbitraryBytesNeverStallOrOverrun) {
  std::mt19937 rng(1234);
  const std::string_view pieces[] = {"a", " ", "\n", "\r", "\xc3\xa9", "\xcc\x81", "\u200d", "\U0001F1E6",
                                     "\xff", "\x80", "\xe2\x82", "\xf0\x9f", "\U0001F44D", "\u4e2d"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) text += pieces[rng() % std::size(pieces)];
    std::vector<std::size_t> boundaries{0};
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = next_grapheme_boundary(text, i);
      ASSERT_GT(n, i) << testing::PrintToString(text);
      ASSERT_LE(n, text.size()) << testing::PrintToString(text);
      ASSERT_LE(grapheme_width(text, i, n), 2);
      i = n;
      boundaries.push_back(n);
    }
    for (std::size_t k = 1; k < boundaries.size(); ++k) {
      for (std::size_t pos = boundaries[k - 1] + 1; pos <= boundaries[k]; ++pos) {
        ASSERT_EQ(prev_grapheme_start(text, pos), boundaries[k - 1]) << testing::PrintToString(text);
      }
    }
  }
}

}  // namespace
}  // namespace input

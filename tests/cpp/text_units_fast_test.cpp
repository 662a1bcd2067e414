// The search for the grapheme before a position starts near it instead of at
// the start of the text; it must find exactly what the walk from the start
// finds, on any bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/document.h"
#include "input/text/text_units.h"

namespace input {
namespace {

const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// The straightforward search: every grapheme boundary from the start of the
// text, one byte at a time past its end.
std::size_t walk_from_start(std::string_view text, std::size_t pos) {
  std::size_t i = 0;
  while (true) {
    const std::size_t n = next_grapheme_boundary(text, i);
    const std::size_t step = n > i ? n : i + 1;
    if (step >= pos) return i;
    i = step;
  }
}

// The cursor stop to the left, computed with the walk from the start.
std::size_t reference_prev_cursor_stop(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  for (const auto& r : pastes) {
    if (r.start > pos) break;
    if (r.start < pos && pos < r.start + r.length) return r.start;
  }
  const std::size_t i = walk_from_start(text, pos);
  for (const auto& r : pastes) {
    if (r.start > i) break;
    if (r.start <= i && i < r.start + r.length) return r.start;
  }
  return i;
}

// Pieces chosen for the rules that can carry a grapheme across a byte: CR LF,
// joiners (also before controls, and an overlong one: invalid bytes), regional
// indicators in runs of odd and even length, extending marks after anything,
// continuation and invalid bytes.
const std::vector<std::string> pieces = {
    "a", "b", " ", "\t", "\n", "\r", "\r\n", "\x01", "\x1b", "\x7f", "~",
    "\xc3\xa9",                                  // é
    "e\xcc\x81",                                 // e + U+0301
    "\xcc\x81",                                  // a lone U+0301
    "\xe4\xb8\xad",                              // 中
    "\xf0\x9f\x98\x80",                          // emoji
    "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",          // thumbs up + skin tone
    "\xe2\x80\x8d",                              // joiner
    "\xf0\x82\x80\x8d",                          // overlong joiner: four invalid bytes
    "\xf0\x9f\x87\xab",                          // regional indicator F
    "\xf0\x9f\x87\xb7",                          // regional indicator R
    "\xef\xb8\x8f",                              // U+FE0F
    "\xe2\x9d\xa4",                              // heart
    "\x80", "\xbf", "\xc3", "\xe2\x80", "\xf8", "\xff",
    "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7",      // KA + VIRAMA + SSA
};

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  const std::size_t n = count(rng);
  for (std::size_t k = 0; k < n; ++k) text += pieces[pick(rng)];
  return text;
}

TEST(PrevGraphemeStart, NamedCasesMatchTheWalkFromTheStart) {
  struct {
    std::string_view name;
    std::string_view text;
  } cases[] = {
      {"CR LF then a mark", "ab\r\n\xcc\x81x"},
      {"LF then a mark", "ab\n\xcc\x81\xcc\x81x"},
      {"joiner before a letter", "a\xe2\x80\x8d" "b" "c"},
      {"joiner opening its grapheme", "\n\xe2\x80\x8d" "bc"},
      {"overlong joiner before a letter", "a\xf0\x82\x80\x8d" "bc"},
      {"joiner before a line feed", "a\xe2\x80\x8d\ncd"},
      {"five regional indicators", "x\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xab"},
      {"marks only", "\xcc\x81\xcc\x81\xcc\x81\xcc\x81"},
      {"continuation bytes after a letter", "ab\x80\x80\x80" "c"},
      {"family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7!"},
  };
  for (const auto& c : cases) {
    for (std::size_t pos = 0; pos <= c.text.size() + 2; ++pos) {
      EXPECT_EQ(prev_grapheme_start(c.text, pos), walk_from_start(c.text, pos)) << c.name << " at " << pos;
    }
  }
}

TEST(PrevGraphemeStart, RandomTextsMatchTheWalkFromTheStart) {
  std::mt19937 rng(7061);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(rng, 40);
    for (std::size_t pos = 0; pos <= text.size() + 2; ++pos) {
      ASSERT_EQ(prev_grapheme_start(text, pos), walk_from_start(text, pos))
          << "round " << round << " at " << pos << " of " << testing::PrintToString(text);
    }
  }
}

TEST(PrevGraphemeStart, LongTextsMatchNearTheirEnd) {
  // long runs without a sure start (marks, indicators) send the search far back
  std::mt19937 rng(99);
  const std::string runs[] = {std::string(3000, 'a'), "x" + std::string(2000, '\x80'), [] {
                                std::string s = "a";
                                for (int k = 0; k < 700; ++k) s += "\xcc\x81";
                                return s;
                              }(),
                              [] {
                                std::string s;
                                for (int k = 0; k < 501; ++k) s += "\xf0\x9f\x87\xab";
                                return s;
                              }()};
  for (const std::string& run : runs) {
    for (int round = 0; round < 20; ++round) {
      const std::string text = random_text(rng, 20) + run + random_text(rng, 20);
      for (std::size_t back = 0; back < 60 && back <= text.size(); ++back) {
        const std::size_t pos = text.size() - back;
        ASSERT_EQ(prev_grapheme_start(text, pos), walk_from_start(text, pos)) << "at " << pos;
      }
    }
  }
}

TEST(PrevCursorStop, RandomTextsAndPastesMatchTheWalkFromTheStart) {
  std::mt19937 rng(3344);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, 40);
    Document doc{text, 0};
    CollapsedPastes& pastes = doc.pastes;
    std::uniform_int_distribution<int> paste_count(0, 3);
    std::size_t at = 0;
    for (int k = paste_count(rng); k > 0 && at < text.size(); --k) {
      const std::size_t start = std::uniform_int_distribution<std::size_t>(at, text.size())(rng);
      const std::size_t length = std::uniform_int_distribution<std::size_t>(0, text.size() - start)(rng);
      pastes.push_back({start, length, "[x]"});
      at = start + length + 1;
    }
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
      ASSERT_EQ(prev_cursor_stop(doc, pos), reference_prev_cursor_stop(pastes, text, pos))
          << "round " << round << " at " << pos;
    }
  }
}

}  // namespace
}  // namespace input

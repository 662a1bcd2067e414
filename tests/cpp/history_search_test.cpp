#include "input/document/history_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/undo.h"
#include "input/text/text_units.h"

namespace input {
namespace {

TEST(HistorySearch, CaseFoldingCoversTheCasedScriptsAndLeavesTheRest) {
  struct {
    std::uint32_t in, want;
  } cases[] = {
      {'A', 'a'},         {'Z', 'z'},         {'a', 'a'},         {'@', '@'},        {'[', '['},
      {0xC9, 0xE9},       // É
      {0xD7, 0xD7},       // the multiplication sign between the Latin-1 capitals
      {0xDF, 0xDF},       // ß has no one-letter capital
      {0x100, 0x101},     {0x101, 0x101},     // Ā ā
      {0x139, 0x13A},     {0x13A, 0x13A},     // Ĺ ĺ: pairs from an odd code point
      {0x178, 0xFF},      // Ÿ
      {0x130, 0x69},      // İ: the plain i, as towlower has it
      {0x218, 0x219},     {0x21A, 0x21B},     // Romanian Ș Ț
      {0x1C4, 0x1C6},     {0x1C5, 0x1C6},     // Ǆ and its title case ǅ
      {0x391, 0x3B1},     {0x3A3, 0x3C3},     {0x3A2, 0x3A2},  // Α, Σ, and the gap between them
      {0x386, 0x3AC},     {0x38F, 0x3CE},     // Ά, Ώ
      {0x3C2, 0x3C2},     // final sigma stays: it is lower case
      {0x401, 0x451},     {0x416, 0x436},     {0x436, 0x436},  // Ё, Ж, ж
      {0x531, 0x561},     // Armenian Ա
      {0x1E9E, 0xDF},     // capital sharp s: outside the pairs
      {0x3F4, 0x3B8},     // the capital theta symbol: theta
      {0x1EA0, 0x1EA1},   {0xFF21, 0xFF41},   // Ạ, fullwidth A
      {0x4E2D, 0x4E2D},   {0x1F600, 0x1F600},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_case(c.in), c.want) << std::hex << c.in;
}

// The fold is the C library's towlower in the scripts it covers, letter for
// letter: every code point of their blocks.
TEST(HistorySearch, CaseFoldingIsTowlowerInEveryBlockOfItsScripts) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct {
    std::string_view name;
    std::uint32_t first, last;
  } blocks[] = {
      {"Basic Latin to Latin Extended-B", 0x0000, 0x024F},
      {"Greek and Coptic", 0x0370, 0x03FF},
      {"Cyrillic and its Supplement", 0x0400, 0x052F},
      {"Armenian", 0x0530, 0x058F},
      {"Latin Extended Additional", 0x1E00, 0x1EFF},
      {"Greek Extended", 0x1F00, 0x1FFF},
      {"Latin Extended-C", 0x2C60, 0x2C7F},
      {"Cyrillic Extended-B", 0xA640, 0xA69F},
      {"Halfwidth and Fullwidth Forms", 0xFF00, 0xFFEF},
  };
  for (const auto& block : blocks) {
    std::vector<std::uint32_t> wrong;
    for (std::uint32_t cp = block.first; cp <= block.last; ++cp) {
      if (fold_case(cp) != static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(cp)))) wrong.push_back(cp);
    }
    EXPECT_TRUE(wrong.empty()) << block.name << ": " << wrong.size() << " code points, the first U+" << std::hex
                               << std::uppercase << (wrong.empty() ? 0 : wrong.front());
  }
}

TEST(HistorySearch, FindsTheLastMatchAtGraphemeBoundariesByTheCaseRule) {
  struct {
    std::string_view name, text, query;
    std::optional<TextMatch> want;
  } cases[] = {
      {"the last of several", "ab ab ab", "ab", TextMatch{6, 8}},
      {"lower case matches either case", "Git Commit", "commit", TextMatch{4, 10}},
      {"an upper-case letter makes it exact", "Git commit", "Commit", std::nullopt},
      {"exact when it has one", "git Commit", "Commit", TextMatch{4, 10}},
      {"non-ASCII either case", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", TextMatch{0, 5}},  // Été / été
      {"Cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\xbf\xd1\x80\xd0\xb8",
       TextMatch{0, 6}},  // Привет / при
      {"Romanian", "Cine e \xc8\x98tefan?", "\xc8\x99tefan", TextMatch{7, 14}},  // Ștefan / ștefan
      {"Turkish dotted I", "\xc4\xb0stanbul", "istanbul", TextMatch{0, 9}},      // İstanbul
      {"a multi-line text, whole", "first\nsecond line\nthird", "d l", TextMatch{11, 14}},
      {"not inside a grapheme: e in a decomposed e-acute", "cafe\xcc\x81", "cafe", std::nullopt},
      {"the whole grapheme matches", "cafe\xcc\x81!", "fe\xcc\x81", TextMatch{2, 6}},
      {"an emoji with its modifier is one unit", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x91\x8d",
       std::nullopt},
      {"invalid bytes match themselves", "a\xff" "b", "\xff" "b", TextMatch{1, 3}},
      {"none", "abc", "abd", std::nullopt},
      {"an empty query finds nothing", "abc", "", std::nullopt},
      {"longer than the text", "ab", "abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_last(c.text, c.query), c.want) << c.name;
}

// The search as it was first written: a match tried at every grapheme start.
// The search over many entries tells most of them apart without graphemes;
// it must find exactly what this finds.
std::optional<TextMatch> find_last_at_every_grapheme(std::string_view text, std::string_view query) {
  if (query.empty()) return std::nullopt;
  const bool any_case = matches_any_case(query);
  const auto unit = [&](std::string_view s, std::size_t i, std::size_t& length) {
    const DecodedChar c = decode_utf8(s, i);
    length = c.length;
    const std::uint32_t u = c.valid ? c.code_point : 0x80000000u | static_cast<unsigned char>(s[i]);
    return any_case ? fold_case(u) : u;
  };
  std::vector<std::size_t> starts;
  for (std::size_t p = 0; p < text.size(); p = next_grapheme_boundary(text, p)) starts.push_back(p);
  for (std::size_t k = starts.size(); k-- > 0;) {
    std::size_t i = starts[k];
    bool matched = true;
    for (std::size_t j = 0; j < query.size() && matched;) {
      std::size_t a = 0;
      std::size_t b = 0;
      matched = i < text.size() && unit(text, i, a) == unit(query, j, b);
      i += a;
      j += b;
    }
    if (matched && (i == text.size() || std::find(starts.begin(), starts.end(), i) != starts.end())) {
      return TextMatch{starts[k], i};
    }
  }
  return std::nullopt;
}

TEST(HistorySearch, TheQuickSearchFindsWhatTheGraphemeSearchFinds) {
  struct {
    std::string_view name, text, query;
  } cases[] = {
      {"ASCII, lower query, upper text", "Make Test", "test"},
      {"ASCII, the first letter twice", "tetest", "test"},
      {"ASCII, upper case after the first letter", "MAKE", "make"},
      {"ASCII, no match", "make build", "test"},
      {"ASCII, at the very end", "abc", "bc"},
      {"ASCII, a query of punctuation", "a-b_c", "-b_"},
      {"CR LF is one grapheme: LF alone", "a\r\nb", "\n"},
      {"CR LF is one grapheme: CR alone", "a\r\nb", "a\r"},
      {"CR LF whole", "a\r\nb", "\r\n"},
      {"non-ASCII text, ASCII query", "caf\xc3\xa9 Menu", "menu"},
      {"non-ASCII query in ASCII text", "cafe", "caf\xc3\xa9"},
      {"non-ASCII both cases", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
      {"decomposed e-acute", "cafe\xcc\x81", "cafe"},
      {"Kelvin sign against k", "\xe2\x84\xaa" "elvin", "kelvin"},
      {"sigma, final sigma", "\xce\xa3\xcf\x82", "\xcf\x83"},
      {"an invalid byte in the text", "a\xff" "B", "b"},
      {"an invalid byte in the query", "a\xff" "b", "\xff" "b"},
      {"a query of an upper-case letter: exact", "git Commit", "Commit"},
      {"NUL in the text", std::string_view("a\0b", 3), std::string_view("\0b", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_last(c.text, c.query), find_last_at_every_grapheme(c.text, c.query)) << c.name;
    const EntryList one = {c.text};
    const auto hit = find_older(one, c.query, 1);
    EXPECT_EQ(hit ? std::optional(hit->match) : std::nullopt, find_last_at_every_grapheme(c.text, c.query))
        << c.name;
  }
  // texts and queries drawn from pieces where the two ways could part
  const std::string_view pieces[] = {"a", "A", "b", "k", "K", "\xe2\x84\xaa", "\xc3\xa9", "\xc3\x89", "e\xcc\x81",
                                     "\xcc\x81", "\r", "\n", "\xff", "\xc3", "\xce\xa3", "\xcf\x83", " "};
  const std::size_t ascii_pieces = 5;  // the first ones: a text of them only takes the ASCII way
  std::mt19937 random(7);
  const auto draw = [&](std::size_t most, std::size_t from) {
    std::string out;
    const std::size_t n = random() % (most + 1);
    for (std::size_t i = 0; i < n; ++i) out += pieces[random() % from];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = draw(8, round % 2 == 0 ? ascii_pieces : std::size(pieces));
    const std::string query = draw(3, std::size(pieces));
    ASSERT_EQ(find_last(text, query), find_last_at_every_grapheme(text, query))
        << "text " << text << " query " << query;
  }
}

TEST(HistorySearch, AMatchInsideACollapsedPasteLeavesTheCursorBeforeIt) {
  const EntryList entries = {"see LONGPASTE here"};
  const std::vector<EntryPastes> pastes = {{0, {{4, 9, "[paste]"}}}};
  History history = make_history(entries, pastes);
  Document doc;
  HistorySearch s;
  search_type(s, entries, "past");
  ASSERT_TRUE(accept_search(s, doc, history));
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{4, 9, "[paste]"}}));
  EXPECT_EQ(doc.cursor, 4u);
}

// What the user sees after each key of a search: the entry shown (none for
// the text as it was), and whether the query failed.
struct Seen {
  std::optional<std::size_t> entry;
  bool failing = false;
  bool operator==(const Seen&) const = default;
};
Seen seen(const HistorySearch& s) { return {s.hit ? std::optional(s.hit->entry) : std::nullopt, s.failing}; }

TEST(HistorySearch, TypingNarrowsStepsGoOlderAndNewerBackspaceWidens) {
  const EntryList entries = {"make test", "git commit", "make build", "git commit", "make"};
  HistorySearch s;
  struct Step {
    char op;  // a character typed, or R, S and < for Ctrl+R, Ctrl+S and Backspace
    Seen want;
    std::string_view query;
  } steps[] = {
      {'m', {4, false}, "m"},         // the newest holding it
      {'a', {4, false}, "ma"},
      {'k', {4, false}, "mak"},
      {'e', {4, false}, "make"},
      {' ', {2, false}, "make "},     // narrows from the entry shown on
      {'R', {0, false}, "make "},     // older
      {'R', {0, true}, "make "},      // none older: failing, the entry stays
      {'S', {2, false}, "make "},     // newer again
      {'<', {2, false}, "make"},      // widened: still the entry shown
      {'S', {4, false}, "make"},
      {'S', {4, true}, "make"},       // nothing newer than the newest
      {'x', {4, true}, "makex"},
      {'<', {4, false}, "make"},
      {'<', {4, false}, "mak"},
      {'<', {4, false}, "ma"},
      {'<', {4, false}, "m"},
      {'<', {std::nullopt, false}, ""},  // empty: the text as it was
      {'<', {std::nullopt, false}, ""},
      {'S', {std::nullopt, false}, ""},  // no query, no step
      {'g', {3, false}, "g"},
      {'R', {3, true}, "g"},          // the older "git commit" is the same text: skipped
  };
  for (const Step& step : steps) {
    switch (step.op) {
      case 'R': search_step_older(s, entries); break;
      case 'S': search_step_newer(s, entries); break;
      case '<': search_widen(s, entries); break;
      default: search_type(s, entries, std::string(1, step.op));
    }
    EXPECT_EQ(seen(s), step.want) << "after " << step.op << ", query '" << s.query << "'";
    EXPECT_EQ(s.query, step.query);
  }
}

TEST(HistorySearch, NoMatchAtAllFailsWithTheTextAsItWas) {
  const EntryList entries = {"one", "two"};
  HistorySearch s;
  search_type(s, entries, "x");
  EXPECT_EQ(seen(s), (Seen{std::nullopt, true}));
  search_step_older(s, entries);
  EXPECT_EQ(seen(s), (Seen{std::nullopt, true}));
  search_widen(s, entries);
  EXPECT_EQ(seen(s), (Seen{std::nullopt, false}));
  search_type(s, entries, "\xc3\xa9");  // a multi-byte character leaves the query whole
  search_widen(s, entries);
  EXPECT_EQ(s.query, "");
}

TEST(HistorySearch, AcceptingRecallsTheEntryAsGivenInOneUndoStep) {
  const EntryList entries = {"older text", "git push --force", "newest"};
  History history = make_history(entries);
  Document doc{"my draft", 3};
  UndoLog log = make_undo_log(doc, history.position);
  // an edit of the entry, made by stepping to it earlier, gives way to the entry
  history.kept[1] = Document{"edited", 6};
  HistorySearch s;
  search_type(s, history.entries, "push");
  ASSERT_TRUE(accept_search(s, doc, history));
  EXPECT_EQ(doc.text, "git push --force");
  EXPECT_EQ(doc.cursor, 4u);  // at the match
  EXPECT_EQ(history.position, 1u);
  EXPECT_TRUE(history.stepping);  // Up and Down go on from the entry
  add_changes(log, take_changes(doc));
  note_change(doc, log, history.position, false);
  // undo: the draft as it was, stepping back at the draft's place
  ASSERT_TRUE(undo_last(doc, log, history.position));
  EXPECT_EQ(doc.text, "my draft");
  EXPECT_EQ(doc.cursor, 3u);
  EXPECT_EQ(history.position, 3u);

  HistorySearch nothing;
  search_type(nothing, history.entries, "zzz");
  EXPECT_FALSE(accept_search(nothing, doc, history));
  EXPECT_EQ(doc.text, "my draft");
}

}  // namespace
}  // namespace input

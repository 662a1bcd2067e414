#include "input/render/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/text/text_units.h"

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using Rows = std::vector<std::string>;
const std::string ellipsis = "\xe2\x80\xa6";

TEST(Panel, RowsBelowTakeTheirShareAndAreCutToTheHeight) {
  EXPECT_EQ(text_height(24, 1), 23u);
  EXPECT_EQ(text_height(4, 4), 1u) << "the cursor's row always shows";
  EXPECT_EQ(text_height(0, 3), 0u) << "a height not known stays so";
  Frame frame;
  frame.rows = {"> one", "two"};
  const Rows below = {"a", "b", "c"};
  Frame cut = frame;
  // Two text rows in a height of 4 leave room for two of the three; with the height of 0 further
  // down, all five stay.
  add_rows_below(cut, below, 4);
  EXPECT_EQ(cut.rows, (Rows{"> one", "two", "a", "b"}));
  add_rows_below(frame, below, 0);
  EXPECT_EQ(frame.rows.size(), 5u);
}

TEST(Panel, TheMatchIsHighlightedAndTheTextsColoursGoOnAfterIt) {
  struct {
    std::string_view name, text;
    // Byte offsets that count escape sequences too: the colour sequence takes five bytes, so "cd"
    // begins at 5 + 3 = 8. A range that touches the inside of a sequence leaves the text
    // unchanged.
    std::size_t begin, end;
    // The highlight ends by resetting only bold and the foreground colour, so the text's own
    // sequence is repeated after it to carry on.
    std::string_view want;
  } cases[] = {
      {"plain", "git push", 4, 8, "git \x1b[1;31mpush\x1b[22;39m"},
      {"in a coloured text", "\x1b[32mab cd ef", 8, 10, "\x1b[32mab \x1b[1;31mcd\x1b[22;39m\x1b[32m ef"},
      {"inside a colour sequence: as it is", "\x1b[32mab", 2, 4, "\x1b[32mab"},
      {"over a sequence: as it is", "a\x1b[1mb", 0, 6, "a\x1b[1mb"},
      {"right after one", "\x1b[1mab", 4, 6, "\x1b[1m\x1b[1;31mab\x1b[22;39m\x1b[1m"},
  };
  for (const auto& c : cases) {
    const DisplayText shown = highlight_match(c.text, c.begin, c.end);
    EXPECT_EQ(shown.text, c.want) << c.name;
    // The highlight is inserted at begin, so that offset still holds in the longer text.
    EXPECT_EQ(shown.cursor, c.begin) << c.name;
  }
}

TEST(Panel, TheSearchRowShowsTheQueryAndItsEndWhenLong) {
  EXPECT_EQ(search_row("git", false, 80), "search: git");
  EXPECT_EQ(search_row("git", true, 80), "\x1b[31mfailing search:\x1b[0m git");
  // Label and query make 20 columns; the last 10 are kept, so the label goes first and the end
  // being typed stays in view.
  EXPECT_EQ(search_row("abcdefghijkl", false, 10), "cdefghijkl");
  // The literal is split because b is a hex digit and would otherwise become part of the \x01
  // escape.
  EXPECT_EQ(search_row("a\x01" "b", false, 80), "search: a?b") << "shown, never obeyed";
}

TEST(Panel, TheMenuFitsTheWindowAndScrollsWithTheSelection) {
  EXPECT_EQ(menu_height(3, 24), 3u);
  EXPECT_EQ(menu_height(30, 24), menu_max_rows);
  EXPECT_EQ(menu_height(30, 5), 4u) << "the text keeps a row";
  EXPECT_EQ(menu_height(30, 1), 0u);
  EXPECT_EQ(menu_height(30, 0), menu_max_rows);
  struct {
    std::size_t top;
    std::optional<std::size_t> selected;
    // A selection below the view gives selected - rows + 1, as in 29 - 4 + 1 = 26. The top is also
    // held to count - rows, as in 5 - 4 = 1. With no rows it is the selection itself.
    std::size_t count, rows, want;
  } cases[] = {
      {0, std::nullopt, 30, 4, 0},
      {0, 3, 30, 4, 0},    // in view: stays
      {0, 4, 30, 4, 1},    // one below: one row down
      {1, 29, 30, 4, 26},  // to the last
      {26, 0, 30, 4, 0},   // round to the first
      {26, 27, 30, 4, 26},
      {5, 2, 30, 4, 2},    // above: it becomes the top
      {20, std::nullopt, 5, 4, 1},  // never past a full last page
      {0, 2, 3, 0, 2},     // no rows at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menu_top(c.top, c.selected, c.count, c.rows), c.want) << c.top << " " << c.selected.value_or(99);
  }
}

TEST(Panel, MenuRowsMarkTheSelectedOneAndShowCandidatesAsText) {
  const Candidates candidates = {"/help", "/history", "/hi\tthere", "two\nlines", "a\x1b]0;x\x07"};
  EXPECT_EQ(menu_rows(candidates, 1, 0, 3, 80), (Rows{"  /help", "\x1b[7m> /history\x1b[0m", "  /hi there"}));
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 3, 5, 80), (Rows{"  two", "  a?]0;x?"}));
  // too wide: the end, after an ellipsis, marks included in the width
  EXPECT_EQ(menu_rows(candidates, 0, 1, 2, 6), (Rows{"  " + ellipsis + "ory", "  " + ellipsis + "ere"}));
}

// the columns a row takes on the screen: its colour sequences take none
std::size_t columns(std::string_view row) {
  std::string shown;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b') {
      i = row.find('m', i);
      continue;
    }
    shown.push_back(row[i]);
  }
  std::size_t total = 0;
  for (std::size_t p = 0; p < shown.size(); p = next_grapheme_boundary(shown, p)) {
    total += static_cast<std::size_t>(std::max(0, grapheme_width(shown, p, next_grapheme_boundary(shown, p))));
  }
  return total;
}

// In a narrow window every row stays within it (a wider one would wrap, and
// the block be taller than drawn), and long candidates that share their head
// still look different: their ends show.
TEST(Panel, MenuRowsFitANarrowWindowAndShowWhereLongCandidatesDiffer) {
  ASSERT_TRUE(utf8_locale);
  const std::string head = "averyveryverylongcommonheadofthemall";
  const Candidates candidates = {head + "_one", head + "_two", head + "_six", head + "_ten",
                                               head + "_zed"};
  for (const std::size_t width : {1, 2, 3, 4, 20}) {
    SCOPED_TRACE(width);
    for (const std::optional<std::size_t> selected : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
      const Rows rows = menu_rows(candidates, selected, 0, 5, width);
      ASSERT_EQ(rows.size(), 5u);
      for (const std::string& row : rows) EXPECT_LE(columns(row), width) << row;
    }
    const Rows plain = menu_rows(candidates, std::nullopt, 0, 5, width);
    for (std::size_t a = 0; a < plain.size(); ++a) {
      for (std::size_t b = a + 1; b < plain.size(); ++b) EXPECT_NE(plain[a], plain[b]);
    }
  }
  const std::string tail = "headofthemall";  // with "_one", 17 columns after the ellipsis
  EXPECT_EQ(menu_rows(candidates, 1, 0, 2, 20),
            (Rows{"  " + ellipsis + tail + "_one", "\x1b[7m> " + ellipsis + tail + "_two\x1b[0m"}));
  // the mark gives way to the candidate, down to one column
  EXPECT_EQ(menu_rows(candidates, 1, 0, 2, 2), (Rows{" e", "\x1b[7m>o\x1b[0m"}));
  EXPECT_EQ(menu_rows(candidates, 1, 0, 2, 1), (Rows{"e", "\x1b[7mo\x1b[0m"}));
  EXPECT_EQ(menu_rows(candidates, 1, 0, 2, 4), (Rows{"  " + ellipsis + "e", "\x1b[7m> " + ellipsis + "o\x1b[0m"}));
  // wide characters: as many as fit, never half of one
  const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87";  // 中文, 4 columns
  const Rows wide = menu_rows(Candidates{cjk + cjk + cjk + cjk + cjk}, std::nullopt, 0, 1, 9);
  EXPECT_EQ(wide, (Rows{"  " + ellipsis + "\xe6\x96\x87" + cjk}));
  // the colours in force where the end begins are re-opened
  const Rows coloured = menu_rows(Candidates{"\x1b[32m" + head + "_one"}, std::nullopt, 0, 1, 10);
  ASSERT_EQ(coloured.size(), 1u);
  EXPECT_EQ(columns(coloured[0]), 10u);
  EXPECT_NE(coloured[0].find("\x1b[32m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[0].find("all_one"), std::string::npos) << coloured[0];
}

TEST(Panel, DescriptionsStandDimmedInAColumnBesideTheCandidates) {
  const Candidates candidates = {{"/help", "show the keys"}, {"/model", "pick a model"}, "/quit", {"/history", "é\tx"}};
  // the column after the widest candidate shown, two spaces on; one without a description stops at its text
  EXPECT_EQ(menu_rows(candidates, 1, 0, 4, 80),
            (Rows{"  /help     \x1b[2mshow the keys\x1b[22m", "\x1b[7m> /model    \x1b[2mpick a model\x1b[22m\x1b[0m",
                  "  /quit", "  /history  \x1b[2mé   x\x1b[22m"}));
  // only the rows shown set the column
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 0, 2, 80),
            (Rows{"  /help   \x1b[2mshow the keys\x1b[22m", "  /model  \x1b[2mpick a model\x1b[22m"}));
  // a narrow window cuts the descriptions first (as text wraps), then the
  // candidates down to half of what is left
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 0, 2, 18),
            (Rows{"  /help   \x1b[2mshow\x1b[22m", "  /model  \x1b[2mpick a\x1b[22m"}));
  // (a candidate cut shows its end after an ellipsis)
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 0, 2, 12),
            (Rows{"  " + ellipsis + "elp  \x1b[2mshow\x1b[22m", "  " + ellipsis + "del  \x1b[2mpick\x1b[22m"}));
  // a window with no room for them shows none
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 0, 2, 5), (Rows{"  " + ellipsis + "lp", "  " + ellipsis + "el"}));
  // no description among the rows shown: the rows as without any
  EXPECT_EQ(menu_rows(candidates, 2, 2, 1, 80), (Rows{"\x1b[7m> /quit\x1b[0m"}));
}

}  // namespace
}  // namespace input

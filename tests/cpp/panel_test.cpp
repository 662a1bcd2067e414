/*
 * Checks the functions that share out the window's height and build the rows under the text, from
 * plain values and without a terminal. Heights and scroll positions are worked out first, and the
 * row builders then cut to them. Throughout, a window height of 0 means not known and so sets no
 * limit.
 */
#include "input/render/panel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using Rows = std::vector<std::string>;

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
  // Covers what could break a row: a tab becomes a space, only the first line of a candidate is
  // shown, and other control bytes turn into question marks.
  const std::vector<std::string> candidates = {"/help", "/history", "/hi\tthere", "two\nlines", "a\x1b]0;x\x07"};
  EXPECT_EQ(menu_rows(candidates, 1, 0, 3, 80), (Rows{"  /help", "\x1b[7m> /history\x1b[0m", "  /hi there"}));
  // Five rows are asked for from index 3, but only two candidates are left, and no blank rows are
  // added.
  EXPECT_EQ(menu_rows(candidates, std::nullopt, 3, 5, 80), (Rows{"  two", "  a?]0;x?"}));
  // cut to the width, marks included
  EXPECT_EQ(menu_rows(candidates, 0, 1, 2, 6), (Rows{"  /his", "  /hi "}));
}

}  // namespace
}  // namespace input

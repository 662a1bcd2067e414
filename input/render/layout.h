// Turns the prompt and the text into screen rows at a given width, with the
// cursor's row and column. Pure: it never asks the terminal anything.
//
// The text is laid out one logical line at a time: a line's rows depend only
// on its bytes, the colours in force at its start and the column its first
// row starts at, and a row of a long line can be laid out again from where it
// begins without the rows before it.
//
// The prompt is the program's own: its control sequences reach the terminal
// as they are. The text is shown, never obeyed: of its colour sequences only
// the parameters the layout tracks are written (a sequence left with none,
// not at all); every other escape, C0 or C1 control is drawn as "?" with what
// follows as text; and whatever colour is on at the end of a line is closed
// there. In both, a byte of no well-formed UTF-8 sequence is drawn as "?".
//
// Rows fit the width, down to one column: a grapheme wider than a whole row
// is drawn as one "?".
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/render/colours.h"

namespace input {

struct Frame {
  std::vector<std::string> rows{std::string()};
  std::size_t cursor_row = 0;  // index into rows
  std::size_t cursor_col = 1;  // 1-based, may exceed the width
  bool operator==(const Frame&) const = default;
};

// Kinds of pictographic grapheme, whose widths terminals disagree on: each
// is drawn as "?" (one per column) unless the terminal has shown that it
// draws that kind at the width the layout counts. Bits of a set.
enum PictographKind : unsigned {
  pictograph_wide = 1,         // one wide code point: U+1F600
  pictograph_by_variation = 2,  // a narrow one with U+FE0F: U+2764 U+FE0F
  pictograph_skin_tone = 4,    // with a skin tone modifier
  pictograph_flag = 8,         // a pair of regional indicators
  pictograph_joined = 16,      // several joined by U+200D
};
// the kind of the grapheme [begin, end), 0 when it is no pictograph
unsigned pictograph_kind(std::string_view text, std::size_t begin, std::size_t end);
// The kinds drawn as themselves, for the process (none at first).
void show_pictographs(unsigned kinds);
unsigned shown_pictographs();

inline constexpr std::size_t no_cursor = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();
// how far past a byte the layout may read to decide on it
inline constexpr std::size_t layout_lookahead = max_sgr_parameters + 8;
// the frame of one redraw, from the whole text
Frame build_frame(std::string_view prompt, std::string_view display_text, std::size_t display_cursor,
                  std::size_t width);

// display lines: a line ends at a CR, an LF or a CR LF, or the text's end
// (a document line ends at an LF only)
std::size_t display_line_start(std::string_view text, std::size_t pos);       // of the line holding pos
std::size_t display_line_break_at(std::string_view text, std::size_t begin);  // its break, or the size
std::size_t next_display_line_start(std::string_view text, std::size_t end);  // after the break at end

// Where a row of a line begins: what laying out needs to go on from there.
struct RowStart {
  std::size_t offset = 0;    // in the display text
  Attributes attributes;     // in force there, re-opened at the row's head
  std::size_t tab_left = 0;  // spaces of the tab at offset that go on this row first
};

// What the first row of a line starts with: the prompt's last row and the
// column after it for the first line; otherwise (row null) the colours
// re-opened at column 1.
struct LineHead {
  const std::string* row = nullptr;
  std::size_t col = 1;
};

struct LineRows {
  std::vector<std::string> rows;
  std::vector<RowStart> starts;  // where each row begins
  bool complete = true;          // false when max_rows stopped it before the line's end
  std::optional<std::size_t> cursor_row;
  std::size_t cursor_col = 1;
};

// The rows of the line from `start` (a line start or a row start found by an
// earlier call) to its break at `end`, at most max_rows of them; the cursor
// when the line holds it (at its break, or between its CR and LF, included).
LineRows lay_out_line(std::string_view display, const RowStart& start, std::size_t end, std::size_t width,
                      const LineHead& head, std::size_t cursor = no_cursor, std::size_t max_rows = no_limit);

// the prompt's rows and the column after its last one
struct PromptRows {
  std::vector<std::string> rows;
  std::size_t col = 1;
};
PromptRows lay_out_prompt(std::string_view prompt, std::size_t width);

}  // namespace input

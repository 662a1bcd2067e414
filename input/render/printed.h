// Text the program prints above the block while a run is active: each line
// it ends is written once; the line not yet ended (the live part) is kept,
// shown at once and continued by the next text, and the block stands below
// it. Pure: the bytes are returned, the terminal is never asked.
//
// The text may come from anyone (a model's reply): SGR sequences and
// hyperlinks (OSC 8) reach the terminal and take no columns; a line feed
// ends the line; a carriage return alone starts it over (the text before it
// in the line is dropped); a tab becomes spaces up to the next multiple of 8
// columns; a bell rings once; a byte that is not UTF-8 shows as "?". Every
// other escape sequence, OSC string (titles, the clipboard) and control byte
// (C0, DEL, C1) is dropped: it could act on the terminal or move the cursor
// off the rows kept track of. CAN and SUB end a string, as terminals do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/render/screen.h"

namespace input {

struct PrintedText {
  // The unfinished line from the first of its rows still drawn again (the
  // start of a row); the rows before it stay as they were written.
  std::string live;
  std::string live_sgr;       // the SGR sequences in force where live starts
  std::size_t live_rows = 0;  // rows live takes right above the block; 0: not on the screen
  std::string sgr;            // the SGR sequences in force after everything taken
  // columns since the unfinished line began, for tab stops: those of the
  // line up to live's byte `counted` (the rest is counted at the next tab)
  std::size_t column = 0;
  std::size_t counted = 0;
  // The end of the last text, kept until the rest comes: an escape
  // sequence, a UTF-8 character or a CR LF cut short.
  std::string held;
};

// What printing writes, and whether the block stays where it is (its frame
// then drawn as a redraw) or is taken off (drawn afresh below the text).
struct PrintedBytes {
  std::string bytes;
  bool block_kept = true;
  // how many rows further down the block's first row goes (up: below 0):
  // the rows of the lines ended, those of the live part now, less those it took
  std::ptrdiff_t rows_down = 0;
};

// Takes text printed by the program while the block is drawn as screen says
// (nothing drawn: the cursor is where the block's first row goes). The bytes
// take the block off unless the live part only grew within its rows, write
// the text, and leave the cursor on the block's cursor row when it is kept,
// else at the start of the row where the block goes; attributes reset.
PrintedBytes take_printed(PrintedText& printed, std::string_view text, const ScreenState& screen);

// rows text printed from a row's start takes at width, wrapped by the
// terminal (a wide character that does not fit at a row's end starts the
// next); 0 for text of no columns
std::size_t printed_rows(std::string_view text, std::size_t width);

// Rows of the live part that a block of block_rows would push off a window
// height rows high are left as they stand: live starts after them.
void keep_within(PrintedText& printed, std::size_t block_rows, std::size_t height, std::size_t width);

// After the window changed from the screen's size to columns x height, the
// live part taken off for an erase: how far the cursor is below its first
// row still on the screen, clipped to it (a terminal that re-wraps re-flows the live part, one
// that cuts keeps its rows). Rows out of reach are left as they stand; the
// live part is then taken as erased, to be drawn again.
std::size_t take_off_live_part(PrintedText& printed, const ScreenState& screen, std::size_t columns,
                               std::size_t height, bool rewraps, bool cursor_follows = true);

// The run left the block where it was (a stop, the user's editor): the live
// part stays there as written, and what follows starts a row of its own.
void leave_live(PrintedText& printed);

// the SGR state after seq (a whole SGR sequence) in a state of sequences
// since the last reset
std::string sgr_after(std::string_view state, std::string_view seq);

}  // namespace input

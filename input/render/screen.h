// Draws frames in place, rewriting only the rows that changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/render/layout.h"

namespace input {

// What the terminal shows: the frame drawn last, where the cursor is, and
// the window size that frame was drawn for (0 before the first draw).
struct ScreenState {
  std::vector<std::string> rows;
  std::size_t rows_drawn = 0;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 1;
  std::size_t columns = 0;
  std::size_t height = 0;
};

// How the terminal re-flows the block's rows when its window changes.
struct Reflow {
  bool rewraps = false;        // a row wider than the new width becomes several (else it is cut)
  bool cursor_follows = true;  // the cursor goes to the piece its column went to (else the first, at the edge)
  bool delete_lines = false;   // the rows are taken off by deleting them (render_erase_frame)
};

// ESC [ n final_byte, a cursor movement or the like, appended to out
void append_csi(std::string& out, std::size_t n, char final_byte);

// at most height rows, chosen around the cursor
Frame fit_to_height(const Frame& frame, std::size_t height);

// the bytes of one redraw / of leaving the block (pure)
std::string render_frame(const ScreenState& state, const Frame& frame);
std::string render_leave_frame(const ScreenState& state);
// The bytes of an ending with text: the whole frame, not cut to the
// window's height, written from the block's first row (the rows the window
// shows are kept where they are the same), then left as render_leave_frame
// leaves a frame. The rows above the window scroll into the terminal's
// scrollback in order, as in a window tall enough for them all (pure).
std::string render_final_frame(const ScreenState& state, const Frame& whole);

// columns a drawn row takes (its control sequences take none)
std::size_t row_columns(std::string_view row);
// After the window changed from the state's size to columns x height: how
// far the cursor is below the block's first row, clipped to the screen. A
// terminal that re-wraps splits every row wider than the new width; one that
// does not cuts it. Either keeps the cursor on its own row of text, on the
// piece of it where its column went (cursor_follows), or on the first,
// at the edge (rxvt-unicode).
std::size_t rows_above_cursor(const ScreenState& state, std::size_t columns, std::size_t height, bool rewraps,
                              bool cursor_follows = true);
// the bytes that take the cursor to the block's first row and erase from
// there to the end of the screen (pure); delete_lines: the rows are deleted
// rather than erased, for a terminal that keeps a row's mark of being
// wrapped through erasing and rewriting it (GNU screen)
std::string render_erase_frame(std::size_t rows_above, bool delete_lines = false);

}  // namespace input

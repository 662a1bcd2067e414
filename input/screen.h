// Draws frames in place, rewriting only the rows that changed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input/layout.h"

namespace input {

// What the terminal shows: the frame drawn last and the row the cursor is on.
struct ScreenState {
  std::vector<std::string> rows;
  std::size_t rows_drawn = 0;
  std::size_t cursor_row = 0;
};

// at most height rows, chosen around the cursor
Frame fit_to_height(const Frame& frame, std::size_t height);

// the bytes of one redraw / of leaving the block (pure)
std::string render_frame(const ScreenState& state, const Frame& frame);
std::string render_leave(const ScreenState& state);

// write the bytes above with one write_all, then update the state; a failed
// write raises "write" and leaves the state as it was
void draw_frame(ScreenState& state, const Frame& frame, int fd = 1);
void leave_frame(ScreenState& state, int fd = 1);

}  // namespace input

// Draws the frames of the pure screen functions on the terminal.
#pragma once

#include <cstddef>
#include <string_view>

#include "input/render/screen.h"

namespace input {

// write render_frame / render_leave with one write_all, then update the
// state; a failed write raises "write" and leaves the state as it was.
// before: bytes written first, in the same write.
void draw_frame(ScreenState& state, const Frame& frame, int fd, std::string_view before = {});
void leave_frame(ScreenState& state, int fd);
// Called before each draw with the window's size: after a change, erases the
// block and empties the state, so that the next draw lays the whole frame
// out afresh from the block's first row. Records the size either way.
void follow_window_size(ScreenState& state, std::size_t columns, std::size_t height, bool rewraps, int fd);

}  // namespace input

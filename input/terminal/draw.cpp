#include "input/terminal/draw.h"

#include <utility>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"

namespace input {

void draw_frame(ScreenState& state, const Frame& frame, int fd, std::string_view before) {
  std::vector<std::string> rows = frame.rows;
  if (before.empty()) {
    write_or_fail(fd, render_frame(state, frame));
  } else {
    std::string bytes(before);
    bytes += render_frame(state, frame);
    write_or_fail(fd, bytes);
  }
  state.rows = std::move(rows);
  state.rows_drawn = state.rows.size();
  state.cursor_row = frame.cursor_row;
  state.cursor_col = frame.cursor_col;
}

void leave_frame(ScreenState& state, int fd) {
  write_or_fail(fd, render_leave(state));
  state = ScreenState{};
}

void follow_window_size(ScreenState& state, std::size_t columns, std::size_t height, bool rewraps, int fd) {
  const bool changed = state.columns != columns || state.height != height;
  if (changed && state.rows_drawn > 0) {
    // Walking the old rows would run past a shorter screen and scroll the
    // block away, and a re-wrapped block no longer has them: start afresh.
    write_or_fail(fd, render_clear_block(rows_above_cursor(state, columns, height, rewraps)));
    state = ScreenState{};
  }
  state.columns = columns;
  state.height = height;
}

}  // namespace input

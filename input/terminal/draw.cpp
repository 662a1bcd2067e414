/*
 * Puts rendered frames on the terminal and keeps ScreenState matching what was written, since the
 * next redraw, leave or erase is worked out from it. Each drawing function renders from the old
 * state, writes, and only then updates or resets the state. ResizeSettle holds no screen data: it
 * tells a caller when a changed window size has stood still long enough to act on.
 */
#include "input/terminal/draw.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "input/terminal/io.h"
#include "input/terminal/terminal.h"

namespace input {

namespace {

// Relaxed order is enough: the flag stands alone and publishes no other data.
std::atomic<bool> synchronized_output{false};

// one frame, drawn at once where the terminal can
void write_frame(int fd, std::string_view before, std::string_view frame) {
  if (!synchronized_output.load(std::memory_order_relaxed)) {
    if (before.empty()) {
      write_or_fail(fd, frame);
      return;
    }
    // Joined so that both parts go out in one write call, with no gap between them.
    std::string bytes(before);
    bytes += frame;
    write_or_fail(fd, bytes);
    return;
  }
  std::string bytes(synchronized_update_start);
  bytes += before;
  bytes += frame;
  bytes += synchronized_update_end;
  write_or_fail(fd, bytes);
}

}  // namespace

void use_synchronized_output(bool on) { synchronized_output.store(on, std::memory_order_relaxed); }
bool synchronized_output_used() { return synchronized_output.load(std::memory_order_relaxed); }

void draw_frame(ScreenState& state, const Frame& frame, int fd, std::string_view before) {
  write_frame(fd, before, render_frame(state, frame));
  // assigned over the rows kept: their strings' storage serves again
  state.rows = frame.rows;
  state.rows_drawn = state.rows.size();
  state.cursor_row = frame.cursor_row;
  state.cursor_col = frame.cursor_col;
}

void leave_frame(ScreenState& state, int fd) {
  write_or_fail(fd, render_leave_frame(state));
  state = ScreenState{};
}

void draw_final_frame(ScreenState& state, const Frame& whole, int fd) {
  write_frame(fd, {}, render_final_frame(state, whole));
  state = ScreenState{};
}

void erase_frame(ScreenState& state, std::size_t columns, std::size_t height, const Reflow& reflow, int fd) {
  // Counted before the reset below, which drops the rows and cursor this needs.
  const std::size_t above = rows_above_cursor(state, columns, height, reflow.rewraps, reflow.cursor_follows);
  write_or_fail(fd, render_erase_frame(above, reflow.delete_lines));
  state = ScreenState{};
  state.columns = columns;
  state.height = height;
}

// Drawn at 80 columns and now 100: erases and returns true; a second call at 100 returns false,
// the size being recorded. Columns of 0 mean no size yet, so the first size is no change.
bool follow_window_size(ScreenState& state, std::size_t columns, std::size_t height, const Reflow& reflow, int fd) {
  const bool differs = state.columns != columns || state.height != height;
  // Walking the old rows would run past a shorter screen and scroll the
  // block away, and a re-wrapped block no longer has them: start afresh.
  if (differs && state.rows_drawn > 0) {
    erase_frame(state, columns, height, reflow, fd);
    return true;
  }
  // nothing drawn since the last change, or nothing drawn for a size yet
  const bool changed = differs && state.columns != 0;
  state.columns = columns;
  state.height = height;
  return changed;
}

bool ResizeSettle::ready(const ScreenState& screen, std::size_t columns, std::size_t height, Clock::time_point now) {
  const bool as_drawn = screen.columns == 0 || (screen.columns == columns && screen.height == height);
  if (!changed_ && as_drawn) return true;
  // Each new size restarts the clock. Going back to the drawn size counts too, as changed_ stays
  // set until take_change().
  if (!changed_ || columns_ != columns || height_ != height) {
    changed_ = true;
    columns_ = columns;
    height_ = height;
    since_ = now;
  }
  return now - since_ >= settle_time;
}

void ResizeSettle::restart(std::size_t columns, std::size_t height, Clock::time_point now) {
  changed_ = true;
  columns_ = columns;
  height_ = height;
  since_ = now;
}

bool ResizeSettle::take_change() { return std::exchange(changed_, false); }

int ResizeSettle::wait_ms(int limit_ms) const {
  if (!changed_) return limit_ms;
  const int look = static_cast<int>(settle_look.count());
  // A negative limit means no limit; std::min would keep it and the settling would go unnoticed.
  return limit_ms < 0 ? look : std::min(limit_ms, look);
}

}  // namespace input

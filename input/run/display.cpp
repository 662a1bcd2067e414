#include "input/run/display.h"

#include <chrono>
#include <utility>

#include "input/terminal/io.h"

namespace input {

Display::Display(Waker& waker, int out, RewrapKind rewrap, std::function<void()> drawn)
    : out_(out), window_(waker), printed_(waker, out), rewrap_(rewrap), drawn_(std::move(drawn)) {}

void Display::on_start_row(unsigned row) {
  rewrap_.on_position(row);
  rewrap_.on_drawn(screen_.rows_drawn, screen_.height);
}

bool Display::draw(const FrameFor& frame, bool now) {
  const TerminalSize size = size_now();
  if (!now && !settle_.ready(screen_, size.columns, size.rows, std::chrono::steady_clock::now())) return false;
  follow_size(size);
  rewrap_.on_moved(printed_.draw(screen_, frame(size.columns, size.rows)));
  rewrap_.on_drawn(screen_.rows_drawn, screen_.height);
  drawn_();
  return true;
}

void Display::draw_final(const FrameFor& visible, const FrameFor& whole) {
  const TerminalSize size = size_now();
  follow_size(size);
  printed_.draw(screen_, visible(size.columns, size.rows));
  draw_final_frame(screen_, whole(size.columns, size.rows), out_);
}

void Display::leave(const FrameFor& frame) {
  size_now();
  if (settle_.pending()) draw(frame, true);
  leave_frame(screen_, out_);
}

// The window's size as it is, a SIGWINCH since the last look noted: the
// window may have changed and come back, so the frame on the screen is
// taken as moved even at the size it was drawn for.
TerminalSize Display::size_now() {
  const TerminalSize size = read_terminal_size(out_);
  if (window_.take() && screen_.rows_drawn > 0) {
    settle_.restart(size.columns, size.rows, std::chrono::steady_clock::now());
  }
  return size;
}

// Before a draw: a frame drawn for another size, or left to the terminal
// while the size changed, is taken off (what was printed above it and is
// drawn again with it too), the new one laid out afresh. The one left to
// the terminal is taken off even at the size it was drawn for: a cutting
// terminal keeps what it cut meanwhile.
void Display::follow_size(const TerminalSize& size) {
  const bool moved = settle_.take_change();
  // The block taken off opens the update its new frame, written next,
  // closes: the window never shows it gone.
  const bool erases =
      screen_.rows_drawn > 0 && (moved || screen_.columns != size.columns || screen_.height != size.rows);
  if (erases && synchronized_output_used()) write_or_fail(out_, synchronized_update_start);
  const Reflow reflow = rewrap_.reflow();
  printed_.follow_window_size(screen_, size.columns, size.rows, reflow, moved);
  if (moved && screen_.rows_drawn > 0) {
    erase_frame(screen_, size.columns, size.rows, reflow, out_);
  } else {
    follow_window_size(screen_, size.columns, size.rows, reflow, out_);
  }
}

}  // namespace input

// Printing above the block, from any thread: while a run is active the text
// is queued and the run, woken, draws it in its own loop, so that its frames
// and the text never interleave; with none it is written as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/render/layout.h"
#include "input/render/printed.h"
#include "input/render/screen.h"
#include "input/terminal/waker.h"

namespace input {

// While a run is active: queues text for it, true. Otherwise false, and
// nothing is done (the caller flushes its own buffers, then print_above).
bool queue_above(std::string_view text);
// Queues text for the active run, or with none writes it to fd as it is.
// 0, or the errno of a write that failed. A line it leaves unfinished is
// continued by the next run, which starts its block below it (the text
// written since the line began is taken to be all the row holds).
int print_above(std::string_view text, int fd);

// A run's side. While it lives, printing queues for the run and wakes it.
class PrintedAbove {
 public:
  PrintedAbove(const Waker& waker, int out);
  // What is still queued, and the end of a line held back, is written to out
  // as it is: the run has left its block.
  ~PrintedAbove();
  PrintedAbove(const PrintedAbove&) = delete;
  PrintedAbove& operator=(const PrintedAbove&) = delete;

  // Called before the run follows the window's size: when it changed (or
  // moved: it changed and came back while the frame was left to the
  // terminal), the live part is erased with the block; with nothing drawn
  // for a size (back from a stop or the user's editor), what was printed
  // stays where it is.
  void follow_window_size(ScreenState& screen, std::size_t columns, std::size_t height, const Reflow& reflow,
                          bool moved = false);
  // true when text was printed since the last draw
  bool pending() const;
  // Draws the frame, with what was printed since the last draw above it, in
  // one write. Returns how many rows further down the block's first row went.
  std::ptrdiff_t draw(ScreenState& screen, const Frame& frame);

 private:
  const int out_;
  PrintedText printed_;
  // print_above left a line unfinished before the run: the block starts
  // below it rather than over it, and the run continues it when it began a row
  bool start_below_ = false;
  std::string adopted_;
};

}  // namespace input

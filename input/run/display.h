// The block on the screen while the window changes size: what is drawn, the
// settling of a new size, the window's signal and the text printed above
// the block. The one place that follows the window's size.
#pragma once

#include <cstddef>
#include <functional>

#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/run/print_above.h"
#include "input/terminal/draw.h"
#include "input/terminal/terminal.h"
#include "input/terminal/terminal_kind.h"
#include "input/terminal/waker.h"
#include "input/terminal/window_signal.h"

namespace input {

// the frame for a window of this many columns and rows
using FrameFor = std::function<Frame(std::size_t columns, std::size_t rows)>;

class Display {
 public:
  // drawn: called after each draw but the ending's (what a fatal signal writes changes)
  Display(Waker& waker, int out, RewrapKind rewrap, std::function<void()> drawn);

  // Draws the frame for the window as it is; while a new size settles the
  // terminal alone moves the frame on the screen, unless `now` (the run is
  // about to leave the block). True when drawn.
  bool draw(const FrameFor& frame, bool now = false);
  // The ending with a text: the whole of it, prompt first, reaches the
  // scrollback: drawn as the window shows it (with what was printed), then
  // the rows above the window written too, at the window's size now.
  void draw_final(const FrameFor& visible, const FrameFor& whole);
  // The ending without one: a frame left to the terminal while the size
  // changed is drawn as the window is now, and the block is left.
  void leave(const FrameFor& frame);

  // how long a wait for keys may last before the size is looked at again
  int wait_ms(int limit_ms) const { return settle_.wait_ms(limit_ms); }
  // text was printed above since the last draw
  bool printed_pending() const { return printed_.pending(); }
  ScreenState& screen() { return screen_; }
  const WindowSignal& window() const { return window_; }
  Reflow reflow() const { return rewrap_.reflow(); }
  // where the block started, for a terminal whose re-flow depends on its
  // scrollback (cursor_position_question): whether it is wanted, and the
  // answer (the row, from 1)
  bool wants_start_row() const { return rewrap_.wants_start_row(); }
  void on_start_row(unsigned row);

 private:
  TerminalSize size_now();
  void follow_size(const TerminalSize& size);

  const int out_;
  WindowSignal window_;
  // Text printed above the block while the run lives; what is left when it
  // ends is written once the terminal is restored.
  PrintedAbove printed_;
  ScreenState screen_;
  ResizeSettle settle_;
  RewrapKind rewrap_;
  const std::function<void()> drawn_;
};

}  // namespace input

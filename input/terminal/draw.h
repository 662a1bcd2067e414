// Draws the frames of the pure screen functions on the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "input/render/screen.h"

namespace input {

// Where the terminal draws a synchronized update at once, each frame (with
// the bytes before it) is written as one: ESC [ ? 2026 h ... ESC [ ? 2026 l
// in the same write, so that it never shows half drawn. Off until the
// terminal of the process says so; its bytes stay as they are then.
void use_synchronized_output(bool on);
bool synchronized_output_used();
inline constexpr std::string_view synchronized_update_start = "\x1b[?2026h";
inline constexpr std::string_view synchronized_update_end = "\x1b[?2026l";

// write render_frame / render_leave_frame / render_final_frame with one write,
// then update the state (left: emptied); a failed write raises "write" and
// leaves the state as it was. before: bytes written first, in the same write.
void draw_frame(ScreenState& state, const Frame& frame, int fd, std::string_view before = {});
void leave_frame(ScreenState& state, int fd);
void draw_final_frame(ScreenState& state, const Frame& whole, int fd);
// Takes the block off: the cursor to its first row as the terminal shows it
// at columns x height, the screen erased from there, the state emptied; the
// next draw starts there. The size is recorded.
void erase_frame(ScreenState& state, std::size_t columns, std::size_t height, const Reflow& reflow, int fd);
// Called before each draw with the window's size: after a change from the
// size a frame was drawn for, erases the block as erase_frame does, so that
// the next draw lays the whole frame out afresh from the block's first row,
// and returns true. Records the size either way.
bool follow_window_size(ScreenState& state, std::size_t columns, std::size_t height, const Reflow& reflow, int fd);

// Dragging a window's edge sends a new size every 10-30 ms, and tmux passes
// a pane's new size on at most every 250 ms while its own rows already
// follow each one. Rows drawn or erased for a size already gone are cut or
// re-wrapped by the terminal into rows no later redraw can find, so after a
// change the frame drawn last is left to the terminal until the size has
// held still this long; meanwhile the size is looked at this often.
inline constexpr std::chrono::milliseconds settle_time{300};
inline constexpr std::chrono::milliseconds settle_look{10};

// Whether a frame may be drawn for the window's size now: a new size settles first.
class ResizeSettle {
 public:
  using Clock = std::chrono::steady_clock;
  // True at once while the size is the one the frame on the screen was
  // drawn for (or no frame was drawn for a size); after a change, once the
  // size (whichever, the old one too) has held still for settle_time.
  bool ready(const ScreenState& screen, std::size_t columns, std::size_t height, Clock::time_point now);
  // The window was said to change (a SIGWINCH), whatever its size is now:
  // it may have passed through others and come back, the terminal moving
  // the rows meanwhile. Counts as a change from now on.
  void restart(std::size_t columns, std::size_t height, Clock::time_point now);
  // The size changed since the frame on the screen was drawn: true once,
  // for the draw that takes that frame off and lays the new one out afresh.
  // A terminal that cuts rows leaves them cut when the window widens again.
  bool take_change();
  // a change seen and no frame drawn since
  bool pending() const { return changed_; }
  // how long a wait for keys may last before the size is looked at again
  int wait_ms(int limit_ms) const;

 private:
  bool changed_ = false;
  std::size_t columns_ = 0;
  std::size_t height_ = 0;
  Clock::time_point since_{};
};

}  // namespace input

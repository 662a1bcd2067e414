// What the environment says about the terminal the process runs in.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace input {

// Whether the terminal re-wraps its lines when the window gets narrower,
// told by what it puts into the environment; unknown ones are taken not to.
// lookup returns a variable's value or nullptr.
bool terminal_rewraps(const char* (*lookup)(const char*));
bool terminal_rewraps();  // from this process's environment
// Whether it is one that cuts rows while its scrollback is empty and
// re-wraps them once the scrollback holds rows (rxvt-unicode).
bool terminal_rewraps_once_scrolled(const char* (*lookup)(const char*));

// How the terminal of a run re-flows the block, for a terminal whose way
// depends on its scrollback: it holds rows once the screen has scrolled,
// which the row the block started on (a cursor position report, asked for
// at the start of the run) and the rows drawn since tell. Once the screen
// has scrolled it stays so for the process. Pure: the caller writes the
// question and hands in the answer and the frames.
class RewrapKind {
 public:
  RewrapKind(bool rewraps, bool once_scrolled);
  bool rewraps() const { return rewraps_; }
  // the bytes to write at the start of the run ("" when nothing is to be learnt)
  std::string_view question() const;
  // the answer: the cursor's row (from 1) where the block starts
  void on_position(unsigned row);
  // a frame of rows_drawn rows was drawn for a window height rows high
  void on_drawn(std::size_t rows_drawn, std::size_t height);

 private:
  bool rewraps_;
  bool once_scrolled_;
  bool asked_ = false;
  std::optional<unsigned> start_row_;
};

}  // namespace input

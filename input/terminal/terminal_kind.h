// What the environment says about the terminal the process runs in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "input/render/screen.h"

namespace input {

// Whether the terminal re-wraps its lines when the window gets narrower,
// told by what it puts into the environment; unknown ones are taken not to.
// lookup returns a variable's value or nullptr.
bool terminal_rewraps(const char* (*lookup)(const char*));
bool terminal_rewraps();  // from this process's environment
// Whether it is one that cuts rows while its scrollback is empty and
// re-wraps them once the scrollback holds rows (rxvt-unicode).
bool terminal_rewraps_once_scrolled(const char* (*lookup)(const char*));
// Whether it keeps a row's mark of being wrapped, one it re-wrapped itself,
// when the row is erased and rewritten, joining it with the next again on
// the next resize (GNU screen, told by STY or TERM).
bool terminal_keeps_wrap_marks(const char* (*lookup)(const char*));

// ESC [ 6 n: the terminal replies where the cursor is (Reply::Kind::CursorPosition)
inline constexpr std::string_view cursor_position_question = "\x1b[6n";

// How the terminal of a run re-flows the block, for a terminal whose way
// depends on its scrollback: it holds rows once the screen has scrolled,
// which the row the block started on (a cursor position report, asked for
// at the start of the run) and the rows drawn since tell. Once the screen
// has scrolled it stays so for the process. Pure: the caller writes the
// question and hands in the answer and the frames.
class RewrapKind {
 public:
  // keeps_wrap_marks: the rows are deleted rather than erased (GNU screen)
  RewrapKind(bool rewraps, bool once_scrolled, bool keeps_wrap_marks = false);
  bool rewraps() const { return rewraps_; }
  // rxvt-unicode, the one that re-wraps once scrolled, keeps the cursor on
  // the first piece of its re-wrapped row
  Reflow reflow() const { return {rewraps_, !once_scrolled_, keeps_wrap_marks_}; }
  // whether the row the block starts on is wanted (cursor_position_question
  // at the start of the run)
  bool wants_start_row() const;
  // the answer: the cursor's row (from 1) where the block starts
  void on_position(unsigned row);
  // text printed above the block took it this many rows further down (up:
  // below 0), before a frame is drawn there
  void on_moved(std::ptrdiff_t rows);
  // a frame of rows_drawn rows was drawn for a window height rows high
  void on_drawn(std::size_t rows_drawn, std::size_t height);

 private:
  bool rewraps_;
  bool once_scrolled_;
  bool keeps_wrap_marks_;
  bool asked_ = false;
  std::optional<unsigned> start_row_;
  std::ptrdiff_t moved_ = 0;  // how far below the start row the block's first row is
};

// How wide the terminal draws each kind of pictograph: one sample of each
// written from the first column of a row, each followed by a cursor position
// question, the row erased after them. Where the column a sample leaves the
// cursor at agrees with the layout's width for it, that kind is drawn as
// itself. Learnt once per process. Pure: the caller writes and hands in.
class WidthProbe {
 public:
  // false once the process knows the answer
  static bool wanted();
  // a row narrower would wrap a sample drawn at its widest (a family of
  // three not joined: 6 columns) and move the cursor off the row
  static constexpr std::size_t columns_needed = 8;
  // the bytes that measure, from the start of the cursor's row; the row is
  // erased after them, the cursor at its start
  static std::string bytes();
  // the answers in order: the cursor's column after each sample; true once
  // the last came, the kinds then shown (show_pictographs)
  bool on_position(unsigned column);

 private:
  std::size_t answered_ = 0;
  unsigned agreeing_ = 0;
};

}  // namespace input

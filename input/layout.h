// Turns the prompt and the text into screen rows at a given width, with the
// cursor's row and column. Pure: it never asks the terminal anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/edit_buffer.h"

namespace input {

struct Frame {
  std::vector<std::string> rows{std::string()};
  std::size_t cursor_row = 0;  // index into rows
  std::size_t cursor_col = 1;  // 1-based, may exceed the width
  bool operator==(const Frame&) const = default;
};

struct LayoutState {
  std::size_t col = 1;
  std::size_t width = 80;
};

struct Attributes {
  bool bold = false;
  bool dim = false;
  std::int32_t fg = -1;
  bool active() const { return bold || dim || fg >= 0; }
  bool operator==(const Attributes&) const = default;
};

struct WrapPoint {
  std::size_t resume = 0;
  std::size_t row_length = 0;
  Attributes attributes;
};

struct DisplayText {
  std::string text;
  std::size_t cursor = 0;
};

// the text with every collapsed paste shown as its label, and the cursor in it
DisplayText build_display_text(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes);

// the frame of one redraw
Frame build_frame(std::string_view prompt, std::string_view display_text, std::size_t display_cursor,
                  std::size_t width);

// The prompt is the program's own: its control sequences reach the terminal
// as they are. The text is shown, never obeyed: of its control sequences only
// the colours the layout tracks are written, every other one (and every C1
// control) is drawn as "?" and what follows it as text, and whatever colour
// is on at its end is closed.
enum class Source { Prompt, Text };

// appends one text to the frame, continuing on its last row
void lay_out(Frame& frame, LayoutState& state, std::string_view text, Source source, bool track,
             std::size_t cursor);
void record_cursor(Frame& frame, const LayoutState& state);
void new_row(Frame& frame, LayoutState& state, const Attributes& attributes);
// applies the parameters of an SGR sequence (the bytes between "\x1b[" and "m")
void apply_sgr(Attributes& attributes, std::string_view params);
// the SGR sequence that re-establishes the attributes ("" when none is active)
std::string make_sgr(const Attributes& attributes);
// End of the control sequence whose ESC is at esc ("\x1b[", parameters and
// one final byte, or everything to the end of the text when unfinished); esc
// itself when none starts there, also for one broken off by a byte outside
// 0x20-0x3F, whose ESC the layout shows as "?"
std::size_t control_sequence_end(std::string_view text, std::size_t esc);
// End of the SGR sequence (ESC [, digits, ";" or ":", then "m") whose ESC is
// at esc; esc itself when none starts there
std::size_t sgr_sequence_end(std::string_view text, std::size_t esc);

}  // namespace input

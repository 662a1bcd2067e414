// The rows of a redraw that fit the terminal: the viewport picks the logical
// lines around the cursor and lays out only those, keeping between redraws
// what stays true while the text before it does not change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/edit_buffer.h"
#include "input/layout.h"

namespace input {

// What the viewport keeps between the redraws of one run: where the rows of
// long lines begin, and the colours in force every 64 KB of the text. Each is
// dropped once the text changes before what it depends on.
struct ViewportCache {
  struct Colours {
    std::size_t offset = 0;  // in the display text
    Attributes attributes;
  };
  struct Chain {
    std::size_t begin = 0;  // the line's start in the display text
    std::vector<RowStart> starts;
    bool complete = false;  // starts reach the line's end
  };
  // lines at least this long keep where their rows begin; shorter ones are
  // laid out whole at every redraw
  std::size_t long_line = 4096;
  std::size_t width = 0;
  std::string prompt;
  bool used = false;
  std::size_t changed_from = no_cursor;  // buffer text offset, noted since the last redraw
  std::vector<Colours> colours;          // ascending offsets
  std::vector<Chain> chains;             // the most recently used last
};

// the buffer text may have changed from this offset on (the pastes with it);
// every change between two redraws must be noted
void note_edit(ViewportCache& cache, std::size_t text_offset);

// the same frame, byte for byte, as fit_to_height(build_frame(prompt,
// display text, display cursor, width), height) over
// build_display_text(text, cursor, pastes); its cost follows the rows that
// can reach the screen, once the lines before them are known
Frame build_visible_frame(ViewportCache& cache, std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height);
// the same with nothing kept from earlier redraws
Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height);

}  // namespace input

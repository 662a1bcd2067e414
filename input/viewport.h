// The rows of a redraw that fit the terminal, laid out from the logical lines
// around the cursor instead of the whole text.
#pragma once

#include <cstddef>
#include <string_view>

#include "input/edit_buffer.h"
#include "input/layout.h"

namespace input {

// the same frame, byte for byte, as fit_to_height(build_frame(prompt,
// display text, display cursor, width), height) over
// build_display_text(text, cursor, pastes); its cost follows the lines that
// can reach the screen, plus a memchr-fast pass over the text for escapes
Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height);

}  // namespace input

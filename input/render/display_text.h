// The display text: the text with each collapsed paste shown as its label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/document/document.h"

namespace input {

struct DisplayText {
  std::string text;
  std::size_t cursor = 0;
};

// the text with every collapsed paste shown as its label, and the cursor in it
DisplayText build_display_text(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes);
// where the cursor shows in the display text
std::size_t display_cursor(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes);
// Where the display text begins to differ after a change of the text at
// offset (at the label's start when a collapsed paste holds it), and where it
// agrees again after a change that ends at offset (past the labels of the
// pastes that hold it or begin there).
std::size_t display_change_start(std::string_view text, const CollapsedPastes& pastes, std::size_t offset);
std::size_t display_change_end(std::string_view text, const CollapsedPastes& pastes, std::size_t offset);
// Brings `display`, the display text of an earlier text with the same bytes
// and collapsed pastes before offset, up to date from
// display_change_start(offset) on.
void update_display_text(std::string& display, std::string_view text, const CollapsedPastes& pastes,
                         std::size_t offset);

}  // namespace input

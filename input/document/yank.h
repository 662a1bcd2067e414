// The text the last line or word deletion removed, for Ctrl+Y to put back.
#pragma once

#include <string>

#include "input/document/document.h"

namespace input {

// One slot; a collapsed paste removed whole is kept with its label, its
// start counted from the start of text.
struct YankSlot {
  std::string text;
  CollapsedPastes pastes;
};

// Keeps what one of those deletions removed, given the change it made and the
// collapsed pastes before it. A deletion that removed nothing leaves the slot
// as it was.
void keep_killed(YankSlot& slot, const TextChange& kill, const CollapsedPastes& before);

// Inserts the slot's text at the cursor, its pastes collapsed again, and
// moves the cursor past it; false, changing nothing, when the slot is empty.
bool yank(Document& doc, const YankSlot& slot);

}  // namespace input

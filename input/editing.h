// Editing actions that take more than one step: deletions by grapheme, word
// and line, word moves and vertical moves; and the dispatch of the keys that
// only edit or move. Each changes the buffer and its collapsed pastes in
// place; none draws, reads keys or fails. A deletion removes a collapsed
// paste whole or stops before it, never cuts one.
#pragma once

#include "input/edit_buffer.h"
#include "input/keys.h"

namespace input {

// deletions (Backspace, Delete, word before/after, to line start/end)
void delete_grapheme_before(EditBuffer& buffer, CollapsedPastes& pastes);
void delete_grapheme_after(EditBuffer& buffer, CollapsedPastes& pastes);
void delete_word_before(EditBuffer& buffer, CollapsedPastes& pastes);
void delete_word_after(EditBuffer& buffer, CollapsedPastes& pastes);
void delete_to_line_start(EditBuffer& buffer, CollapsedPastes& pastes);
void delete_to_line_end(EditBuffer& buffer, CollapsedPastes& pastes);

// moves: by word (a paste is a stop of its own), and up
// or down keeping the display column
void move_word_left(EditBuffer& buffer, const CollapsedPastes& pastes);
void move_word_right(EditBuffer& buffer, const CollapsedPastes& pastes);
void move_up(EditBuffer& buffer, const CollapsedPastes& pastes);
void move_down(EditBuffer& buffer, const CollapsedPastes& pastes);
// to the start of the logical line (Home, and CtrlA outside Edit mode)
void move_to_line_start(EditBuffer& buffer, const CollapsedPastes& pastes);

// The keys that only edit or move, alike in every mode: performs the key's
// action and returns true. Returns false, changing nothing, for the keys
// whose meaning is the editor's (Enter, CtrlA, CtrlD, CtrlC, CtrlV,
// CtrlShiftV). Unrecognized is ignored everywhere, so it returns true.
bool apply_editing_key(EditBuffer& buffer, CollapsedPastes& pastes, const KeyEvent& event);

}  // namespace input

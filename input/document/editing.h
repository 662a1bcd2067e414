// Editing actions that take more than one step: deletions by grapheme, word
// and line, word moves and vertical moves; and the dispatch of the keys that
// only edit or move. Each changes the document (text, cursor, collapsed
// pastes) in place; none draws, reads keys or fails. A deletion removes a
// collapsed paste whole or stops before it, never cuts one.
#pragma once

#include "input/document/document.h"
#include "input/keys/keys.h"

namespace input {

// deletions (Backspace, Delete, word before/after, to line start/end)
void delete_grapheme_before(Document& doc);
void delete_grapheme_after(Document& doc);
void delete_word_before(Document& doc);
void delete_word_after(Document& doc);
void delete_to_line_start(Document& doc);
void delete_to_line_end(Document& doc);

// moves: by word (a paste is a stop of its own), and up
// or down keeping the display column
void move_word_left(Document& doc);
void move_word_right(Document& doc);
void move_up(Document& doc);
void move_down(Document& doc);
// to the start of the logical line (Home, and CtrlA outside Edit mode)
void move_to_line_start(Document& doc);

// The keys that only edit or move, alike in every mode: performs the key's
// action and returns true. Returns false, changing nothing, for the keys
// whose meaning is the editor's (Enter, CtrlA, CtrlD, CtrlC, CtrlV,
// CtrlShiftV). Unrecognized is ignored everywhere, so it returns true.
bool apply_editing_key(Document& doc, const KeyEvent& event);

}  // namespace input

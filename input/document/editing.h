// Editing actions that take more than one step: deletions by grapheme, word
// and line, word moves and vertical moves. Each changes the document (text,
// cursor, collapsed pastes) in place; none draws, reads keys or fails. A
// deletion removes a collapsed paste whole or stops before it, never cuts one.
#pragma once

#include "input/document/document.h"

namespace input {

// deletions (Backspace, Delete, word before/after, to line start/end)
void delete_grapheme_before(Document& doc);
void delete_grapheme_after(Document& doc);
void delete_word_before(Document& doc);
void delete_word_after(Document& doc);
void delete_to_line_start(Document& doc);
void delete_to_line_end(Document& doc);

// moves: by word (a paste is a stop of its own), and up or down keeping
// the display column
void move_word_left(Document& doc);
void move_word_right(Document& doc);
void move_up(Document& doc);
void move_down(Document& doc);
// to the start / end of the logical line
void move_to_line_start(Document& doc);
void move_to_line_end(Document& doc);

}  // namespace input

// The changes of one run, newest last, grouped into the steps undo takes
// back. The log keeps no copy of the text: each step holds the document's
// recorded changes, whose removed bytes bring the text before them back.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "input/document/document.h"

namespace input {

// The changes of one key (or of a run of typing, or of a clipboard paste from
// the key that asked for it to its landing), oldest first; the cursor, the
// collapsed pastes and the history position are those before them.
struct UndoStep {
  std::vector<TextChange> changes;
  std::size_t cursor = 0;
  CollapsedPastes pastes;
  std::size_t position = 0;
};

struct UndoLog {
  std::size_t cursor = 0;      // as of the last note
  CollapsedPastes pastes;      // as of the last note
  std::size_t position = 0;    // the history position as of the last note
  std::deque<UndoStep> steps;  // oldest first, at most undo_limit
  bool typing = false;         // the newest step is a run of typing that typed text extends
  std::vector<TextChange> open;  // changes handed over since the last note, oldest first
};

inline constexpr std::size_t undo_limit = 1000;

UndoLog make_undo_log(const Document& doc, std::size_t position);

// hands over a key's changes of the text (undo's own reverts excepted)
void add_changes(UndoLog& log, std::span<const TextChange> changes);

// Notes the state after a key or a landed paste, with the changes handed
// over since the last note. Changes of the text or of the pastes become a
// step; typed text right after an open run of typing joins it. Anything
// else, a cursor move too, closes the run.
void note_change(const Document& doc, UndoLog& log, std::size_t position, bool typed);

// Brings back the text, cursor, pastes and history position from before the
// newest step (noting first whatever was not noted), reverting its changes
// newest first; the reverts are recorded in the document's journal as any
// change, and are not to be handed back. False, changing nothing, when no
// step is left.
bool undo_last(Document& doc, UndoLog& log, std::size_t& position);

}  // namespace input

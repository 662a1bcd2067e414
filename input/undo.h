// The changes of one run, newest last, each kept as the bytes it replaced so
// that a large text costs its size once, not once per change.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "input/edit_buffer.h"

namespace input {

// The text [at, at + inserted.size()) held `removed` before the change; the
// cursor, the collapsed pastes and the history position are those before it.
struct UndoStep {
  std::size_t at = 0;
  std::string removed;
  std::string inserted;
  std::size_t cursor = 0;
  CollapsedPastes pastes;
  std::size_t position = 0;
};

struct UndoLog {
  EditState last;              // the state as of the last note
  std::size_t position = 0;    // the history position as of the last note
  std::deque<UndoStep> steps;  // oldest first, at most undo_limit
  bool typing = false;         // the newest step is a run of typing that typed text extends
};

inline constexpr std::size_t undo_limit = 1000;

UndoLog make_undo_log(const EditBuffer& buffer, const CollapsedPastes& pastes, std::size_t position);

// Notes the state after a key or a landed paste. A change of the text or the
// pastes becomes a step; typed text right after an open run of typing joins
// it. Anything else, a cursor move too, closes the run.
// `same_before`: the caller knows the text's bytes before it are unchanged
// (the whole text when it is past the end), so a large text is not compared
// whole at every key.
void note_change(UndoLog& log, const EditBuffer& buffer, const CollapsedPastes& pastes, std::size_t position,
                 bool typed, std::size_t same_before = 0);

// Brings back the text, cursor, pastes and history position from before the
// newest change (noting first whatever was not noted); false, changing
// nothing, when no change is left.
bool undo_last(UndoLog& log, EditBuffer& buffer, CollapsedPastes& pastes, std::size_t& position);

}  // namespace input

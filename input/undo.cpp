/*
 * Keeps undo history as byte-range replacements measured against a private copy of the last noted
 * state. Each note compares the caller's text with that copy, records or extends a step, then
 * brings the copy up to date. Undo notes first, so the newest step's offsets fit the copy,
 * reverses that step there and hands the result back to the caller.
 */
#include "input/undo.h"

#include <algorithm>
#include <string_view>

namespace input {

UndoLog make_undo_log(const EditBuffer& buffer, const CollapsedPastes& pastes, std::size_t position) {
  UndoLog log;
  log.last = EditState{buffer, pastes};
  log.position = position;
  return log;
}

void note_change(UndoLog& log, const EditBuffer& buffer, const CollapsedPastes& pastes, std::size_t position,
                 bool typed, std::size_t same_before) {
  std::string& old_text = log.last.buffer.text;
  const std::string_view now = buffer.text;
  // Clamped to both sizes, so a caller's value past the end is fine and both substr calls below
  // stay in range.
  const std::size_t known = std::min({same_before, old_text.size(), now.size()});
  const bool text_same = old_text.size() == now.size() &&
                         std::string_view(old_text).substr(known) == now.substr(known);
  if (text_same && log.last.pastes == pastes) {
    log.last.buffer.cursor = buffer.cursor;
    log.position = position;
    log.typing = false;  // a cursor move ends a run of typing
    return;
  }

  // The changed bytes: a common head no further than either cursor (so typed
  // text is found where it was typed, not after equal bytes), then a common tail.
  std::size_t head = 0;
  std::size_t tail = 0;
  if (!text_same) {
    // With "aa" and the cursor at 1, typing "a" gives "aaa" and cursor 2: the limit is 1, so the
    // insertion is found at 1, not at 2.
    const std::size_t head_limit = std::min({old_text.size(), now.size(), log.last.buffer.cursor, buffer.cursor});
    const std::size_t from = std::min(known, head_limit);
    head = static_cast<std::size_t>(std::mismatch(old_text.begin() + static_cast<std::ptrdiff_t>(from),
                                                  old_text.begin() + static_cast<std::ptrdiff_t>(head_limit),
                                                  now.begin() + static_cast<std::ptrdiff_t>(from))
                                        .first -
                                    old_text.begin());
    // Leaving out the head keeps head and tail from overlapping, so the sizes below cannot wrap
    // around.
    const std::size_t tail_limit = std::min(old_text.size(), now.size()) - head;
    tail = static_cast<std::size_t>(
        std::mismatch(old_text.rbegin(), old_text.rbegin() + static_cast<std::ptrdiff_t>(tail_limit), now.rbegin())
            .first -
        old_text.rbegin());
  } else {
    // Only the pastes differ: both byte ranges come out empty and the step restores just the state
    // around the text.
    head = old_text.size();
  }
  const std::size_t removed_size = old_text.size() - head - tail;
  const std::string_view inserted = now.substr(head, now.size() - head - tail);

  // "a" typed at 3 and then "b" at 4 join, as 3 + 1 = 4. The step keeps its first cursor, pastes
  // and position, so one undo removes the whole run.
  const bool extends = typed && log.typing && !log.steps.empty() && removed_size == 0 &&
                       log.steps.back().removed.empty() &&
                       head == log.steps.back().at + log.steps.back().inserted.size();
  if (extends) {
    log.steps.back().inserted += inserted;
  } else {
    UndoStep step;
    step.at = head;
    step.removed = old_text.substr(head, removed_size);
    step.inserted = inserted;
    step.cursor = log.last.buffer.cursor;
    step.pastes = std::move(log.last.pastes);
    step.position = log.position;
    log.steps.push_back(std::move(step));
    // Dropping the oldest is harmless to the rest, since steps are only reversed from the newest
    // back.
    if (log.steps.size() > undo_limit) log.steps.pop_front();
  }

  old_text.replace(head, removed_size, inserted);
  log.last.buffer.cursor = buffer.cursor;
  log.last.pastes = pastes;
  log.position = position;
  log.typing = typed;
}

bool undo_last(UndoLog& log, EditBuffer& buffer, CollapsedPastes& pastes, std::size_t& position) {
  note_change(log, buffer, pastes, position, false);
  if (log.steps.empty()) return false;
  UndoStep& step = log.steps.back();
  log.last.buffer.text.replace(step.at, step.inserted.size(), step.removed);
  log.last.buffer.cursor = step.cursor;
  log.last.pastes = std::move(step.pastes);
  log.position = step.position;
  // Ends the life of `step`, so everything needed from it is taken before.
  log.steps.pop_back();
  // a clipboard read that stood behind a loading record is over
  std::erase_if(log.last.pastes, [](const CollapsedPaste& r) { return r.label == loading_label; });
  buffer = log.last.buffer;
  pastes = log.last.pastes;
  position = log.position;
  return true;
}

}  // namespace input

/*
 * Lets the user walk through earlier entries and back to the unfinished draft without losing edits
 * made on the way. Positions 0 to size-1 are entries, oldest first, and the position equal to size
 * is the draft. A step searches for a text that differs from the buffer's, and the switch then
 * saves the current text before loading the new one.
 */
#include "input/history.h"

#include <utility>

namespace input {

namespace {

std::size_t draft_position(const History& history) { return history.entries.size(); }

const std::string& shown_text(const History& history, std::size_t position) {
  const auto& kept = history.kept[position];
  return kept ? kept->buffer.text : history.entries[position];
}

// Keeps what stands at the current position before the text is replaced: the
// draft always, an entry only when it was edited.
void keep_current(History& history, const EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::size_t at = history.position;
  if (at != draft_position(history) && buffer.text == history.entries[at] && pastes.empty()) {
    // Typing an entry back to its original text drops the edit kept earlier, so the stored entry
    // shows again.
    history.kept[at].reset();
    return;
  }
  history.kept[at] = EditState{EditBuffer{buffer.text, buffer.cursor}, pastes};
}

void show(History& history, std::size_t position, EditBuffer& buffer, CollapsedPastes& pastes) {
  // Must run before the position changes, or the text would be filed under the wrong slot.
  keep_current(history, buffer, pastes);
  history.position = position;
  const bool is_draft = position == draft_position(history);
  if (const auto& kept = history.kept[position]) {
    replace_text(buffer, kept->buffer.text);
    buffer.cursor = kept->buffer.cursor;
    pastes = kept->pastes;
  } else {
    // Only entries get here: leaving the draft always fills its slot, so the index stays in range.
    replace_text(buffer, history.entries[position]);
    pastes.clear();
  }
  // the draft comes back as it was left; an entry is recalled for adding to its end
  if (!is_draft) buffer.cursor = buffer.text.size();
  history.stepping = !is_draft;
}

}  // namespace

History make_history(std::vector<std::string> entries) {
  History history;
  history.entries = std::move(entries);
  // The extra last slot holds the draft.
  history.kept.resize(history.entries.size() + 1);
  history.position = history.entries.size();
  return history;
}

bool step_older(History& history, EditBuffer& buffer, CollapsedPastes& pastes) {
  // With entries ls, make, make and make shown at 2, index 1 is skipped and ls appears. At
  // position 0 the loop ends without wrapping.
  for (std::size_t j = history.position; j-- > 0;) {
    if (shown_text(history, j) == buffer.text) continue;
    show(history, j, buffer, pastes);
    return true;
  }
  return false;
}

bool step_newer(History& history, EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t draft = draft_position(history);
  if (history.position >= draft) return false;
  std::size_t j = history.position + 1;
  // the draft is never skipped: it is where stepping down ends
  while (j < draft && shown_text(history, j) == buffer.text) ++j;
  show(history, j, buffer, pastes);
  return true;
}

bool apply_history_key(History& history, EditBuffer& buffer, CollapsedPastes& pastes, Key key) {
  if (history.entries.empty()) return false;
  const bool entry_shown = history.position < draft_position(history);
  switch (key) {
    case Key::PageUp:
      return step_older(history, buffer, pastes);
    case Key::PageDown:
      return step_newer(history, buffer, pastes);
    case Key::Up:
      // Recall puts the cursor at the end, so stepping is what lets a second Up go on to older
      // entries.
      return (history.stepping || buffer.cursor == 0) && step_older(history, buffer, pastes);
    case Key::Down:
      return entry_shown && (history.stepping || buffer.cursor >= buffer.text.size()) &&
             step_newer(history, buffer, pastes);
    default:
      return false;
  }
}

void history_saw_key(History& history, Key key) {
  if (key != Key::Up && key != Key::Down && key != Key::PageUp && key != Key::PageDown) history.stepping = false;
}

}  // namespace input

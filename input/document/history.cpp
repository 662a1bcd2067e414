#include "input/document/history.h"

#include <utility>

namespace input {

namespace {

std::size_t draft_position(const History& history) { return history.entries.size(); }

const std::string& shown_text(const History& history, std::size_t position) {
  const auto& kept = history.kept[position];
  return kept ? kept->text : history.entries[position];
}

// Keeps what stands at the current position before the text is replaced: the
// draft always, an entry only when it was edited. The changes stay with the
// document shown.
void keep_current(const Document& doc, History& history) {
  const std::size_t at = history.position;
  if (at != draft_position(history) && doc.text == history.entries[at] && doc.pastes.empty()) {
    history.kept[at].reset();
    return;
  }
  history.kept[at] = Document{doc.text, doc.cursor, doc.pastes};
}

// The text is replaced where it differs, so a step between long texts that
// differ little records a small change.
void show(Document& doc, History& history, std::size_t position, bool as_given = false) {
  keep_current(doc, history);
  if (as_given) history.kept[position].reset();
  history.position = position;
  const bool is_draft = position == draft_position(history);
  if (const auto& kept = history.kept[position]) {
    replace_text(doc, kept->text);
    doc.cursor = kept->cursor;
    doc.pastes = kept->pastes;
  } else {
    replace_text(doc, history.entries[position]);
    doc.pastes.clear();
  }
  // the draft comes back as it was left; an entry is recalled for adding to its end
  if (!is_draft) doc.cursor = doc.text.size();
  history.stepping = !is_draft;
}

}  // namespace

History make_history(std::vector<std::string> entries) {
  History history;
  history.entries = std::move(entries);
  history.kept.resize(history.entries.size() + 1);
  history.position = history.entries.size();
  return history;
}

bool step_older(Document& doc, History& history) {
  for (std::size_t j = history.position; j-- > 0;) {
    if (shown_text(history, j) == doc.text) continue;
    show(doc, history, j);
    return true;
  }
  return false;
}

bool step_newer(Document& doc, History& history) {
  const std::size_t draft = draft_position(history);
  if (history.position >= draft) return false;
  std::size_t j = history.position + 1;
  // the draft is never skipped: it is where stepping down ends
  while (j < draft && shown_text(history, j) == doc.text) ++j;
  show(doc, history, j);
  return true;
}

void recall_entry(Document& doc, History& history, std::size_t position) { show(doc, history, position, true); }

bool step_older_from_start(Document& doc, History& history) {
  return (history.stepping || doc.cursor == 0) && step_older(doc, history);
}

bool step_newer_from_end(Document& doc, History& history) {
  const bool entry_shown = history.position < draft_position(history);
  return entry_shown && (history.stepping || doc.cursor >= doc.text.size()) && step_newer(doc, history);
}

void end_stepping(History& history) { history.stepping = false; }

}  // namespace input

#include "input/document/undo.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace input {

UndoLog make_undo_log(const Document& doc, std::size_t position) {
  UndoLog log;
  log.cursor = doc.cursor;
  log.pastes = doc.pastes;
  log.position = position;
  return log;
}

namespace {

// Typing extends typing: an insertion right at the end of the step's last
// insertion.
bool extends_typing(const UndoStep& step, const std::vector<TextChange>& changes) {
  if (changes.size() != 1 || step.changes.empty()) return false;
  const TextChange& last = step.changes.back();
  const TextChange& typed = changes.front();
  return last.removed.empty() && typed.removed.empty() && typed.at == last.at + last.inserted;
}

// Changes that leave the text as it was, as bytes typed while a clipboard
// read is on its way and the read's placeholder dropped again: compared over
// the span they cover, only when the sizes they removed and inserted agree.
bool leave_text_as_it_was(const std::vector<TextChange>& changes, std::string_view text) {
  std::size_t removed = 0;
  std::size_t inserted = 0;
  for (const TextChange& c : changes) {
    removed += c.removed_size();
    inserted += c.inserted;
  }
  if (changes.empty() || removed != inserted) return changes.empty();
  // the span [lo, hi) of the text now that holds every change
  std::size_t lo = changes.front().at;
  std::size_t hi = lo + changes.front().inserted;
  for (auto c_it = changes.begin() + 1; c_it != changes.end(); ++c_it) {
    const TextChange& c = *c_it;
    const std::size_t c_end = c.at + c.removed_size();
    if (hi > c.at) hi = hi >= c_end ? hi - c.removed_size() + c.inserted : c.at + c.inserted;
    hi = std::max(hi, c.at + c.inserted);
    lo = std::min(lo, c.at);
  }
  const std::string_view now = text.substr(lo, hi - lo);
  std::string before(now);
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) before.replace(c->at - lo, c->inserted, c->removed);
  return before == now;
}

}  // namespace

void add_changes(UndoLog& log, std::span<const TextChange> changes) {
  log.open.insert(log.open.end(), changes.begin(), changes.end());
}

void note_change(const Document& doc, UndoLog& log, std::size_t position, bool typed) {
  // log.open keeps its storage for the next key unless a step takes it
  std::vector<TextChange>& changes = log.open;

  if (log.pastes == doc.pastes && leave_text_as_it_was(changes, doc.text)) {
    changes.clear();
    log.cursor = doc.cursor;
    log.position = position;
    log.typing = false;  // a cursor move ends a run of typing
    return;
  }

  if (typed && log.typing && !log.steps.empty() && extends_typing(log.steps.back(), changes)) {
    log.steps.back().changes.back().inserted += changes.front().inserted;
    changes.clear();
  } else {
    UndoStep step;
    step.changes = std::exchange(changes, {});
    step.cursor = log.cursor;
    step.pastes = std::move(log.pastes);
    step.position = log.position;
    log.steps.push_back(std::move(step));
    if (log.steps.size() > undo_limit) log.steps.pop_front();
  }

  log.cursor = doc.cursor;
  // mostly the same: typing changes none
  if (log.pastes != doc.pastes) log.pastes = doc.pastes;
  log.position = position;
  log.typing = typed;
}

bool undo_last(Document& doc, UndoLog& log, std::size_t& position) {
  note_change(doc, log, position, false);
  if (log.steps.empty()) return false;
  UndoStep& step = log.steps.back();
  for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) {
    replace_bytes(doc, change->at, change->inserted, change->removed);
  }
  log.cursor = step.cursor;
  log.pastes = std::move(step.pastes);
  log.position = step.position;
  log.typing = false;
  log.steps.pop_back();
  // a clipboard read that stood behind a loading collapsed paste is over
  std::erase_if(log.pastes, [](const CollapsedPaste& r) { return r.loading; });
  doc.cursor = log.cursor;
  doc.pastes = log.pastes;
  position = log.position;
  return true;
}

}  // namespace input

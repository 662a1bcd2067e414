#include "input/document/history.h"

#include <algorithm>
#include <utility>

namespace input {

namespace {

std::size_t draft_position(const History& history) { return history.entries.size(); }

std::string_view shown_text(const History& history, std::size_t position) {
  const auto kept = history.kept.find(position);
  return kept != history.kept.end() ? std::string_view(kept->second.text) : history.entries[position];
}

// Keeps what stands at the current position before the text is replaced: the
// draft always, an entry only when it was edited. The changes stay with the
// document shown.
void keep_current(const Document& doc, History& history) {
  const std::size_t at = history.position;
  if (at != draft_position(history) && doc.text == history.entries[at] &&
      doc.pastes == entry_pastes(history.pastes, at)) {
    history.kept.erase(at);
    return;
  }
  history.kept[at] = Document{doc.text, doc.cursor, doc.pastes};
}

// The text is replaced where it differs, so a step between long texts that
// differ little records a small change.
void show(Document& doc, History& history, std::size_t position, bool as_given = false) {
  keep_current(doc, history);
  if (as_given) history.kept.erase(position);
  history.position = position;
  const bool is_draft = position == draft_position(history);
  if (const auto kept = history.kept.find(position); kept != history.kept.end()) {
    replace_text(doc, kept->second.text);
    doc.cursor = kept->second.cursor;
    doc.pastes = kept->second.pastes;
  } else if (is_draft) {
    // leaving the draft keeps it: this is only a guard
    replace_text(doc, "");
    doc.pastes.clear();
  } else {
    replace_text(doc, history.entries[position]);
    doc.pastes = entry_pastes(history.pastes, position);
  }
  // the draft comes back as it was left; an entry is recalled for adding to its end
  if (!is_draft) doc.cursor = doc.text.size();
  history.stepping = !is_draft;
}

}  // namespace

EntryList::EntryList(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) push_back(text);
}

EntryList::EntryList(const EntryList& other) : texts_(other.texts_), kept_(other.kept_) {}

EntryList& EntryList::operator=(const EntryList& other) {
  if (this != &other) {
    EntryList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// the blocks move with their texts; the list left behind is empty
EntryList::EntryList(EntryList&& other) noexcept
    : texts_(std::move(other.texts_)),
      kept_(std::move(other.kept_)),
      free_(std::exchange(other.free_, nullptr)),
      room_(std::exchange(other.room_, 0)) {
  other.texts_.clear();
  other.kept_.clear();
}

EntryList& EntryList::operator=(EntryList&& other) noexcept {
  texts_ = std::move(other.texts_);
  kept_ = std::move(other.kept_);
  free_ = std::exchange(other.free_, nullptr);
  room_ = std::exchange(other.room_, 0);
  other.texts_.clear();
  other.kept_.clear();
  return *this;
}

namespace {
constexpr std::size_t entry_block_size = 1 << 16;
}  // namespace

void EntryList::push_back(std::string_view text) {
  if (text.size() > room_) reserve(0, std::max(text.size(), entry_block_size));
  std::copy(text.begin(), text.end(), free_);
  texts_.emplace_back(free_, text.size());
  free_ += text.size();
  room_ -= text.size();
}

void EntryList::reserve(std::size_t entries, std::size_t bytes) {
  texts_.reserve(texts_.size() + entries);
  if (bytes <= room_) return;
  // a new block: the room left in the last one goes unused
  std::shared_ptr<char[]> block = std::make_shared_for_overwrite<char[]>(bytes);
  free_ = block.get();
  room_ = bytes;
  kept_.push_back(std::move(block));
}

void EntryList::append(const EntryList& other, std::size_t from) {
  if (from >= other.size()) return;
  texts_.insert(texts_.end(), other.texts_.begin() + static_cast<std::ptrdiff_t>(from), other.texts_.end());
  kept_.insert(kept_.end(), other.kept_.begin(), other.kept_.end());
}

History make_history(const EntryList& entries, std::span<const EntryPastes> pastes) {
  return History{.entries = entries, .pastes = pastes, .kept = {}, .position = entries.size()};
}

const CollapsedPastes& entry_pastes(std::span<const EntryPastes> pastes, std::size_t position) {
  static const CollapsedPastes none;
  const auto it = std::lower_bound(pastes.begin(), pastes.end(), position,
                                   [](const EntryPastes& p, std::size_t at) { return p.entry < at; });
  return it != pastes.end() && it->entry == position ? it->pastes : none;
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

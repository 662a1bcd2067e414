// Stepping through earlier entries with Up, Down, Page Up and Page Down. The
// entries are the caller's and never change; edits made to a recalled entry
// are kept beside them while the run lasts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/document.h"

namespace input {

// the collapsed pastes an entry had when it was submitted
struct EntryPastes {
  std::size_t entry = 0;  // index into the entries
  CollapsedPastes pastes;
  bool operator==(const EntryPastes&) const = default;
};

// Texts copied end to end into a few large blocks, or lent by the caller:
// a history of 100,000 entries is a handful of allocations, not 100,000,
// and one lent (as the host's own strings) copies none of its bytes. Copies
// of a list share its blocks: only the list that made a block writes to it,
// and only where no text stands yet.
class EntryList {
 public:
  EntryList() = default;
  EntryList(std::initializer_list<std::string_view> texts);
  EntryList(const EntryList& other);
  EntryList& operator=(const EntryList& other);
  EntryList(EntryList&& other) noexcept;
  EntryList& operator=(EntryList&& other) noexcept;
  std::size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  std::string_view operator[](std::size_t i) const { return texts_[i]; }
  std::string_view back() const { return texts_.back(); }
  // a copy of the text joins the list
  void push_back(std::string_view text);
  // the text itself joins: its bytes must outlive the list (or be kept by it)
  void push_back_lent(std::string_view text) { texts_.push_back(text); }
  // bytes the list keeps alive for as long as it or a copy of it lives
  void keep(std::shared_ptr<const char[]> bytes) { kept_.push_back(std::move(bytes)); }
  // room for `entries` more texts, `bytes` of them to be copied
  void reserve(std::size_t entries, std::size_t bytes);
  // the texts of `other` from index `from` on, after these, sharing its bytes
  void append(const EntryList& other, std::size_t from = 0);
  bool operator==(const EntryList& other) const { return texts_ == other.texts_; }

 private:
  std::vector<std::string_view> texts_;
  std::vector<std::shared_ptr<const char[]>> kept_;  // the blocks of the copies, and bytes lent
  char* free_ = nullptr;  // the free end of the last block this list made; a block never moves
  std::size_t room_ = 0;  // and its size
};

// Entries as a run or a file keeps them: most have no collapsed paste, so
// those that have are listed apart, ascending by entry.
struct HistoryEntries {
  EntryList texts;  // oldest first
  std::vector<EntryPastes> pastes;
};

struct History {
  // oldest first; they and the pastes are the caller's, alive while the run is
  const EntryList& entries;
  std::span<const EntryPastes> pastes;
  std::map<std::size_t, Document> kept;  // an edited entry, by index; entries.size() is the draft
  std::size_t position = 0;              // the entry shown; entries.size() while the draft is
  bool stepping = false;                 // an entry was just recalled and is unchanged
};

History make_history(const EntryList& entries, std::span<const EntryPastes> pastes = {});

// the collapsed pastes of the entry at `position` (none for most)
const CollapsedPastes& entry_pastes(std::span<const EntryPastes> pastes, std::size_t position);

// The previous (older) / next (newer) entry replaces the text, the cursor at
// its end; past the newest the draft comes back as it was. Entries equal to
// the text shown are skipped. False, changing nothing, when there is no step.
bool step_older(Document& doc, History& history);
bool step_newer(Document& doc, History& history);

// The entry at `position` replaces the text as a step brings it, but as
// given: edits made to it earlier in the run are dropped.
void recall_entry(Document& doc, History& history, std::size_t position);

// The steps from the text's edge: older at the start of the text, newer at
// its end while an entry is shown, either anywhere while stepping. True when
// it stepped; false, changing nothing, for every other case (a plain move
// then, as without a history).
bool step_older_from_start(Document& doc, History& history);
bool step_newer_from_end(Document& doc, History& history);

// anything but a step ends the stepping
void end_stepping(History& history);

}  // namespace input

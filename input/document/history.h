// Stepping through earlier entries with Up, Down, Page Up and Page Down. The
// entries are the caller's and never change; edits made to a recalled entry
// are kept beside them while the run lasts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "input/document/document.h"
#include "input/keys/keys.h"

namespace input {

struct History {
  std::vector<std::string> entries;           // oldest first
  std::vector<std::optional<Document>> kept;  // an edited entry, per entry; the last one is the draft
  std::size_t position = 0;                   // the entry shown; entries.size() while the draft is
  bool stepping = false;                      // an entry was just recalled and is unchanged
};

History make_history(std::vector<std::string> entries);

// The previous (older) / next (newer) entry replaces the text, the cursor at
// its end; past the newest the draft comes back as it was. Entries equal to
// the text shown are skipped. False, changing nothing, when there is no step.
bool step_older(Document& doc, History& history);
bool step_newer(Document& doc, History& history);

// The entry at `position` replaces the text as a step brings it, but as
// given: edits made to it earlier in the run are dropped.
void recall_entry(Document& doc, History& history, std::size_t position);

// Up, Down, Page Up and Page Down with a history: true when the key stepped.
// Up steps at the start of the text, Down at its end while an entry is shown,
// both anywhere while stepping; Page Up and Page Down anywhere. False for
// every other case, which is a plain move (or nothing) as without a history.
bool apply_history_key(Document& doc, History& history, Key key);

// any key but those four ends the stepping
void history_saw_key(History& history, Key key);

}  // namespace input

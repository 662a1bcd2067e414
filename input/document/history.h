// Stepping through earlier entries with Up, Down, Page Up and Page Down. The
// entries are the caller's and never change; edits made to a recalled entry
// are kept beside them while the run lasts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "input/document/document.h"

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

// The steps from the text's edge: older at the start of the text, newer at
// its end while an entry is shown, either anywhere while stepping. True when
// it stepped; false, changing nothing, for every other case (a plain move
// then, as without a history).
bool step_older_from_start(Document& doc, History& history);
bool step_newer_from_end(Document& doc, History& history);

// anything but a step ends the stepping
void end_stepping(History& history);

}  // namespace input

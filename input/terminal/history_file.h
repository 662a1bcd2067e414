// A history kept in a file that several processes share: read at the start
// of a call, appended to under an advisory lock after a submit, trimmed by a
// new file renamed into place. The lines are those of history_format.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/document/document.h"
#include "input/document/history.h"

namespace input {

// what an append does with the newest entries, and when the file is cut back
inline constexpr std::size_t default_history_size = 10000;

// The newest `limit` entries of the file, oldest first; none for a file that
// does not exist. The file's entries stay in memory for the process: a later
// read of a file nobody changed reads nothing of it, of one others appended
// to only what they added. On an error: false, `error` says what failed.
bool read_history_file(const std::string& path, std::size_t limit, HistoryEntries& out, std::string& error);

// Appends the entry under the file's lock, unless it is empty or equal to
// the file's newest; a new file gets mode 0600. Once the file holds more
// than `limit` entries by a tenth (at least one), a new file of the newest
// `limit` replaces it, renamed into place under the lock. On an error:
// false, `error` says what failed; the file is as it was or has the entry.
bool append_history_file(const std::string& path, std::size_t limit, std::string_view text,
                         const CollapsedPastes& pastes, std::string& error);

// forgets what was read of every file (for tests)
void forget_history_files();

}  // namespace input

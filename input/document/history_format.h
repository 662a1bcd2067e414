// The lines of a history file: one entry a line, escaped so that any text
// fits on one, with the collapsed pastes it had.
//
//   line   = text *( TAB paste ) LF
//   paste  = start "," length "," label      (byte offsets into the text)
//   text and label: UTF-8 with "\\" for a backslash, "\n" LF, "\r" CR,
//   "\t" TAB and "\0" NUL; no other escape, and no raw NUL
//
// A line that does not read so (cut short by a crash, edited by hand) is
// skipped, never fatal; so is a blank one, as no empty entry is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/document/document.h"
#include "input/document/history.h"

namespace input {

// appends the line that stands for the entry, its line feed included
void append_history_line(std::string& out, std::string_view text, const CollapsedPastes& pastes);

// Adds the entries of the complete lines of `bytes` (those ended by a line
// feed) to `into`, skipping those that cannot be read; returns the bytes
// taken, up to and with the last line feed: an unfinished last line is left
// for a later read. `lend`: a line without escapes becomes a view of
// `bytes`, which the caller keeps alive with the entries (EntryList::keep).
std::size_t read_history_lines(std::string_view bytes, HistoryEntries& into, bool lend = false);

// what a writer puts after an unfinished last line before its own: the
// torn line is then complete, and unreadable
inline constexpr std::string_view torn_line_end = std::string_view("\0\n", 2);

}  // namespace input

// The document being edited: its text, its cursor, the collapsed pastes over
// it, and the journal of its text's changes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// A range of the text shown as `label` (which may hold colour sequences).
struct CollapsedPaste {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string label;
  bool loading = false;  // stands for a clipboard read in flight (labelled loading_label)

  std::size_t end() const { return start + length; }
  bool operator==(const CollapsedPaste&) const = default;
};

// Kept in ascending order of start; ranges disjoint and inside the text.
using CollapsedPastes = std::vector<CollapsedPaste>;

// One replacement in the text: the `removed` bytes that stood at `at` gave
// way to `inserted` bytes, now at [at, at + inserted).
struct TextChange {
  std::size_t at = 0;
  std::string removed;       // kept whole: undo and the kill ring put them back
  std::size_t inserted = 0;  // a size only: the bytes are in the text

  std::size_t removed_size() const { return removed.size(); }
  bool operator==(const TextChange&) const = default;
};

// Bytes (UTF-8 by expectation, never validated), a byte offset into them, the
// collapsed pastes over them, and the changes of the text not yet taken by
// the undo log, oldest first.
struct Document {
  std::string text;
  std::size_t cursor = 0;
  CollapsedPastes pastes = {};
  std::vector<TextChange> changes = {};
};

// The label of the collapsed paste that stands for a clipboard read in flight.
inline constexpr std::string_view loading_label = "[loading clipboard...]";

// the journal's changes, oldest first, leaving it empty: its one reader,
// the run, takes them after each key and hands them on
std::vector<TextChange> take_changes(Document& doc);
// The same into `into` (emptied first); the two vectors swap their storage,
// so a run that takes a key's changes this way allocates nothing per key.
void take_changes(Document& doc, std::vector<TextChange>& into);

// changing the text: every change goes through replace_bytes, which records it
// replaces [at, at + n) (n clamped to the text) with bytes and records the
// change; nothing when the bytes are the same; std::out_of_range when at is
// past the end. The cursor and the pastes are the caller's.
void replace_bytes(Document& doc, std::size_t at, std::size_t n, std::string_view bytes);
// the same with bytes the caller gives up: bytes larger than the rest of the
// text keep their buffer, that rest moved around them, so a large paste is
// not copied again
void replace_bytes_taking(Document& doc, std::size_t at, std::size_t n, std::string&& bytes);
// the text becomes `text`, recorded as the middle that differs (the common
// head and tail left out); the cursor and the pastes are the caller's
void replace_text(Document& doc, std::string_view text);
// inserts at the cursor and moves it past the bytes; collapsed pastes at or
// after the point move, one the point lies strictly inside grows
void insert_at_cursor(Document& doc, std::string_view bytes);
// erases [a, b) from the text (no collapsed paste may overlap it); those
// starting at or after b move back by b - a; the cursor is left to the caller
void erase_range(Document& doc, std::size_t a, std::size_t b);

// the collapsed pastes
// the one whose range holds pos (start <= pos < end), if any
const CollapsedPaste* collapsed_paste_at(const Document& doc, std::size_t pos);
// [a, b) overlaps a collapsed paste when paste.start < b and paste.end() > a
bool overlaps(const CollapsedPaste& paste, std::size_t a, std::size_t b);
// index of the first one overlapping [a, b), if any
std::optional<std::size_t> first_overlap(const Document& doc, std::size_t a, std::size_t b);
// inserts before the first one whose start is equal or greater
void add_collapsed_paste(Document& doc, std::size_t start, std::size_t length, std::string label);
// the one that stands for a clipboard read in flight over the placeholder [start, start + length)
CollapsedPaste loading_paste(std::size_t start, std::size_t length);
// index of the first loading one (over a placeholder), if any
std::optional<std::size_t> find_loading_placeholder(const Document& doc);
void remove_collapsed_paste(Document& doc, std::size_t index);

// positions in the text
// cursor stops left and right of pos: graphemes, and a collapsed paste as one unit
std::size_t prev_cursor_stop(const Document& doc, std::size_t pos);
std::size_t next_cursor_stop(const Document& doc, std::size_t pos);
// start and end of the line holding pos: a line ends at an LF only (the
// display's lines also end at a CR), and LFs inside collapsed pastes do not count
std::size_t line_start(const Document& doc, std::size_t pos);
std::size_t line_end(const Document& doc, std::size_t pos);

}  // namespace input

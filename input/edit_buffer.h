// The text being edited, its cursor, and the collapsed pastes over it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// One replacement in the text: the `removed` bytes that stood at `at` gave
// way to `inserted` bytes, now at [at, at + inserted).
struct TextChange {
  std::size_t at = 0;
  std::string removed;       // kept whole: undo and the kill ring put them back
  std::size_t inserted = 0;  // a size only: the bytes are in the text

  std::size_t removed_size() const { return removed.size(); }
  bool operator==(const TextChange&) const = default;
};

// Bytes (UTF-8 by expectation, never validated), a byte offset into them, and
// the changes of the bytes not yet taken by the undo log, oldest first.
struct EditBuffer {
  std::string text;
  std::size_t cursor = 0;
  std::vector<TextChange> changes = {};
};

// A range of the text shown as `label` (which may hold colour sequences).
struct CollapsedPaste {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string label;

  std::size_t end() const { return start + length; }
  bool operator==(const CollapsedPaste&) const = default;
};

// Kept in ascending order of start; ranges disjoint and inside the text.
using CollapsedPastes = std::vector<CollapsedPaste>;

// The buffer with its collapsed pastes: what undo and the history bring back.
struct EditState {
  EditBuffer buffer;
  CollapsedPastes pastes;
};

// The label of the record that stands for a clipboard read in flight.
inline constexpr std::string_view loading_label = "[loading clipboard...]";

// the record whose range holds pos (start <= pos < end), if any
const CollapsedPaste* record_at(const CollapsedPastes& pastes, std::size_t pos);

// cursor stops left and right of pos: graphemes, and a collapsed paste as one unit
std::size_t prev_cursor_stop(const CollapsedPastes& pastes, std::string_view text, std::size_t pos);
std::size_t next_cursor_stop(const CollapsedPastes& pastes, std::string_view text, std::size_t pos,
                             std::size_t limit);

// [a, b) overlaps a record when record.start < b and record.end() > a.
bool overlaps(const CollapsedPaste& record, std::size_t a, std::size_t b);
// Index of the first record overlapping [a, b), if any.
std::optional<std::size_t> first_overlap(const CollapsedPastes& pastes, std::size_t a, std::size_t b);

// The one way the text changes: replaces [at, at + n) (n clamped to the text)
// with bytes and records the change; nothing when the bytes are the same.
// The cursor and the pastes are the caller's. Throws std::out_of_range when
// at is past the end.
void replace_bytes(EditBuffer& buffer, std::size_t at, std::size_t n, std::string_view bytes);
// The text becomes `text`; the change recorded is the middle that differs,
// the common head and tail left out. The cursor and the pastes are the caller's.
void replace_text(EditBuffer& buffer, std::string_view text);

// inserts at the cursor and moves it past the bytes; records at or after the
// point move, a record the point lies strictly inside grows
void insert_at_cursor(EditBuffer& buffer, std::string_view bytes, CollapsedPastes& pastes);

// start and end of the logical line holding pos; newlines inside records do not count
std::size_t line_start(const CollapsedPastes& pastes, std::string_view text, std::size_t pos);
std::size_t line_end(const CollapsedPastes& pastes, std::string_view text, std::size_t pos);

// inserts before the first record whose start is equal or greater
void add_collapsed_paste(CollapsedPastes& pastes, std::size_t start, std::size_t length, std::string label);
// first record labelled exactly loading_label
std::optional<std::size_t> find_loading_placeholder(const CollapsedPastes& pastes);
void remove_collapsed_paste(CollapsedPastes& pastes, std::size_t index);

// erases [a, b) from the text (no record may overlap it); records starting at
// or after b move back by b - a; the cursor is left to the caller
void erase_range(EditBuffer& buffer, CollapsedPastes& pastes, std::size_t a, std::size_t b);

}  // namespace input

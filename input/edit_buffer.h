// The text being edited, its cursor, and the collapsed pastes over it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// Bytes (UTF-8 by expectation, never validated) and a byte offset into them.
struct EditBuffer {
  std::string text;
  std::size_t cursor = 0;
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

/*
 * Changes the edited text, keeps the collapsed pastes in step with it, and finds cursor stops and
 * line bounds. Inserting, erasing and replacing the whole text go through replace_bytes, which
 * records what it took out; inserting and erasing then shift the paste records. The stops and line
 * bounds ask record_at whether a position lies in a paste and jump to its edge if so. That lookup
 * needs the list in order of start.
 */
#include "input/edit_buffer.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "input/text_units.h"

namespace input {

bool overlaps(const CollapsedPaste& record, std::size_t a, std::size_t b) {
  return record.start < b && record.end() > a;
}

std::optional<std::size_t> first_overlap(const CollapsedPastes& pastes, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    if (overlaps(pastes[i], a, b)) return i;
  }
  return std::nullopt;
}

void replace_bytes(EditBuffer& buffer, std::size_t at, std::size_t n, std::string_view bytes) {
  if (at > buffer.text.size()) throw std::out_of_range("replace_bytes: position past the end of the text");
  // The check above keeps this subtraction from wrapping below zero.
  n = std::min(n, buffer.text.size() - at);
  const std::string_view old = std::string_view(buffer.text).substr(at, n);
  if (old == bytes) return;
  // old only views buffer.text, so its bytes are copied into the change before the replace
  // overwrites them.
  buffer.changes.push_back(TextChange{at, std::string(old), bytes.size()});
  buffer.text.replace(at, n, bytes);
}

void replace_text(EditBuffer& buffer, std::string_view text) {
  const std::string_view old = buffer.text;
  const std::size_t shorter = std::min(old.size(), text.size());
  const auto head = static_cast<std::size_t>(std::mismatch(old.begin(), old.begin() + shorter, text.begin()).first -
                                             old.begin());
  // The tail scan may use only what the head left over, so the two cannot overlap: "aa" becoming
  // "aaa" gives head 2 and tail 0, recorded as one byte inserted at 2.
  const auto tail = static_cast<std::size_t>(
      std::mismatch(old.rbegin(), old.rbegin() + (shorter - head), text.rbegin()).first - old.rbegin());
  replace_bytes(buffer, head, old.size() - head - tail, text.substr(head, text.size() - head - tail));
}

void insert_at_cursor(EditBuffer& buffer, std::string_view bytes, CollapsedPastes& pastes) {
  const std::size_t at = buffer.cursor;
  replace_bytes(buffer, at, 0, bytes);  // throws std::out_of_range past the end
  buffer.cursor = at + bytes.size();
  for (auto& r : pastes) {
    // Take a record [2, 5) and 3 inserted bytes: at 2 it moves to [5, 8), at 4 it grows to [2, 8),
    // at 5 it stays as it is.
    if (r.start >= at) {
      r.start += bytes.size();
    } else if (at < r.end()) {
      r.length += bytes.size();
    }
  }
}

const CollapsedPaste* record_at(const CollapsedPastes& pastes, std::size_t pos) {
  for (const auto& r : pastes) {
    if (r.start > pos) break;  // kept in order
    if (pos < r.end()) return &r;
  }
  return nullptr;
}

std::size_t prev_cursor_stop(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  // At a record's very start this falls through, so that the cursor can leave to the left.
  if (const CollapsedPaste* r = record_at(pastes, pos); r && r->start < pos) return r->start;
  const std::size_t i = prev_grapheme_start(text, pos);
  // Taken when pos is the end of a record, for instance: the grapheme before it lies inside, and
  // the whole record is crossed.
  if (const CollapsedPaste* r = record_at(pastes, i)) return r->start;
  return i;
}

std::size_t next_cursor_stop(const CollapsedPastes& pastes, std::string_view text, std::size_t pos,
                             std::size_t limit) {
  if (pos >= limit) return limit;
  if (pastes.empty()) return next_grapheme_boundary(text, pos);
  if (const CollapsedPaste* r = record_at(pastes, pos)) return r->end();
  // A grapheme that ends where a paste starts is crossed together with it.
  const std::size_t r = next_grapheme_boundary(text, pos);
  if (const CollapsedPaste* rec = record_at(pastes, r)) return rec->end();
  return r;
}

std::size_t line_start(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  std::size_t p = std::min(pos, text.size());
  while (p > 0) {
    // a newline inside a record is none: go on from the record's start
    if (const CollapsedPaste* r = record_at(pastes, p - 1)) {
      p = r->start;
      continue;
    }
    // Looks only at the bytes before p, so each round moves further left. In "a\nb\nc" with a
    // record over [2, 4), a start from 5 finds the newline at 3, goes on from 2, finds the one at
    // 1 and returns 2.
    const void* hit = memrchr(text.data(), '\n', p);
    if (hit == nullptr) {
      p = 0;
      break;
    }
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (const CollapsedPaste* r = record_at(pastes, q)) {
      p = r->start;
    } else {
      return q + 1;
    }
  }
  return 0;
}

std::size_t line_end(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size()) {
    if (const CollapsedPaste* r = record_at(pastes, p)) {
      p = r->end();
      continue;
    }
    // The search includes p itself, so a position on a newline is already its line's end.
    const void* hit = std::memchr(text.data() + p, '\n', text.size() - p);
    if (hit == nullptr) break;
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (const CollapsedPaste* r = record_at(pastes, q)) {
      p = r->end();
    } else {
      return q;
    }
  }
  return text.size();
}

void add_collapsed_paste(CollapsedPastes& pastes, std::size_t start, std::size_t length, std::string label) {
  auto at = std::find_if(pastes.begin(), pastes.end(), [&](const CollapsedPaste& r) { return r.start >= start; });
  pastes.insert(at, CollapsedPaste{start, length, std::move(label)});
}

std::optional<std::size_t> find_loading_placeholder(const CollapsedPastes& pastes) {
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    if (pastes[i].label == loading_label) return i;
  }
  return std::nullopt;
}

void remove_collapsed_paste(CollapsedPastes& pastes, std::size_t index) {
  // index must name an existing record; erasing at the list's end is undefined.
  pastes.erase(pastes.begin() + static_cast<std::ptrdiff_t>(index));
}

void erase_range(EditBuffer& buffer, CollapsedPastes& pastes, std::size_t a, std::size_t b) {
  if (b <= a) return;
  replace_bytes(buffer, a, b - a, {});
  for (auto& r : pastes) {
    // Erasing [4, 7) takes a record at 10 back to 7; records ending at or before a keep their
    // place.
    if (r.start >= b) r.start -= b - a;
  }
}

}  // namespace input

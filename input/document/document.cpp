/*
 * Edits the document's text while journalling each real change, and answers where its collapsed
 * pastes, cursor stops and lines lie. Insertions and erasures go through replace_bytes first,
 * which may throw, and only then shift the paste ranges; the plain replacements leave ranges and
 * cursor to the caller. The cursor and line searches step over a paste as one unit and rely on the
 * ranges being disjoint and in ascending order.
 */
#include "input/document/document.h"

#include <utility>

#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "input/text/text_units.h"

namespace input {

std::vector<TextChange> take_changes(Document& doc) { return std::exchange(doc.changes, {}); }

void take_changes(Document& doc, std::vector<TextChange>& into) {
  into.clear();
  // Clearing first matters: the swap would otherwise put changes already handed on back into the
  // journal.
  into.swap(doc.changes);
}

void replace_bytes(Document& doc, std::size_t at, std::size_t n, std::string_view bytes) {
  if (at > doc.text.size()) throw std::out_of_range("replace_bytes: position past the end of the text");
  n = std::min(n, doc.text.size() - at);
  const std::string_view old = std::string_view(doc.text).substr(at, n);
  if (old == bytes) return;
  // The old bytes are copied before the replacement, since the view of them points into the text
  // about to change.
  doc.changes.push_back(TextChange{at, std::string(old), bytes.size()});
  doc.text.replace(at, n, bytes);
}

void replace_bytes_taking(Document& doc, std::size_t at, std::size_t n, std::string&& bytes) {
  if (at > doc.text.size()) throw std::out_of_range("replace_bytes: position past the end of the text");
  n = std::min(n, doc.text.size() - at);
  const std::size_t rest = doc.text.size() - n;
  const std::string_view old = std::string_view(doc.text).substr(at, n);
  // With 10 bytes of text and 2 replaced, the rest is 8: up to 8 new bytes take the ordinary way,
  // 9 or more keep their own buffer.
  if (bytes.size() <= rest || old == bytes) {
    replace_bytes(doc, at, n, bytes);
    return;
  }
  // Recorded before the rest of the text joins the buffer, while bytes.size() still counts the
  // inserted bytes alone.
  doc.changes.push_back(TextChange{at, std::string(old), bytes.size()});
  // Fresh memory costs a page fault a page: the rest of the text is moved
  // around the bytes in their own buffer, not the bytes into a new one.
  bytes.reserve(rest + bytes.size());
  bytes.insert(0, doc.text, 0, at);
  bytes.append(doc.text, at + n);
  doc.text.swap(bytes);
}

void replace_text(Document& doc, std::string_view text) {
  const std::string_view old = doc.text;
  const std::size_t shorter = std::min(old.size(), text.size());
  const auto head = static_cast<std::size_t>(std::mismatch(old.begin(), old.begin() + shorter, text.begin()).first -
                                             old.begin());
  // The tail may use only what the head left, or the two would overlap and the middle's length
  // would wrap: "aa" to "aaa" has head 2 and tail 0, recorded as one byte inserted at 2.
  const auto tail = static_cast<std::size_t>(
      std::mismatch(old.rbegin(), old.rbegin() + (shorter - head), text.rbegin()).first - old.rbegin());
  replace_bytes(doc, head, old.size() - head - tail, text.substr(head, text.size() - head - tail));
}

void insert_at_cursor(Document& doc, std::string_view bytes) {
  const std::size_t at = doc.cursor;
  replace_bytes(doc, at, 0, bytes);  // throws std::out_of_range past the end
  doc.cursor = at + bytes.size();
  for (auto& r : doc.pastes) {
    // Inserting 3 bytes at 5 moves a paste [5, 9) to [8, 12), grows [2, 8) to [2, 11) and leaves
    // [2, 5) alone, as its end is exclusive.
    if (r.start >= at) {
      r.start += bytes.size();
    } else if (at < r.end()) {
      r.length += bytes.size();
    }
  }
}

void erase_range(Document& doc, std::size_t a, std::size_t b) {
  if (b <= a) return;
  replace_bytes(doc, a, b - a, {});
  for (auto& r : doc.pastes) {
    if (r.start >= b) r.start -= b - a;
  }
}

// The pointer leads into doc.pastes, so it must not be kept across a change to that list.
const CollapsedPaste* collapsed_paste_at(const Document& doc, std::size_t pos) {
  for (const auto& r : doc.pastes) {
    if (r.start > pos) break;  // kept in order
    if (pos < r.end()) return &r;
  }
  return nullptr;
}

// Ranges that only touch do not overlap, yet an empty range strictly inside a paste does: [3, 3)
// overlaps [2, 5).
bool overlaps(const CollapsedPaste& paste, std::size_t a, std::size_t b) {
  return paste.start < b && paste.end() > a;
}

std::optional<std::size_t> first_overlap(const Document& doc, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < doc.pastes.size(); ++i) {
    if (overlaps(doc.pastes[i], a, b)) return i;
  }
  return std::nullopt;
}

void add_collapsed_paste(Document& doc, std::size_t start, std::size_t length, std::string label) {
  auto at = std::find_if(doc.pastes.begin(), doc.pastes.end(),
                         [&](const CollapsedPaste& r) { return r.start >= start; });
  doc.pastes.insert(at, CollapsedPaste{start, length, std::move(label)});
}

CollapsedPaste loading_paste(std::size_t start, std::size_t length) {
  return CollapsedPaste{start, length, std::string(loading_label), true};
}

std::optional<std::size_t> find_loading_placeholder(const Document& doc) {
  for (std::size_t i = 0; i < doc.pastes.size(); ++i) {
    if (doc.pastes[i].loading) return i;
  }
  return std::nullopt;
}

void remove_collapsed_paste(Document& doc, std::size_t index) {
  // Only the label goes; the bytes stay in the text as ordinary ones, and later indices drop by
  // one.
  doc.pastes.erase(doc.pastes.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t prev_cursor_stop(const Document& doc, std::size_t pos) {
  if (pos == 0) return 0;
  if (const CollapsedPaste* r = collapsed_paste_at(doc, pos); r && r->start < pos) return r->start;
  const std::size_t i = prev_grapheme_start(doc.text, pos);
  // Reached from just after a paste: with one over [3, 8), pos 8 steps back into its last grapheme
  // and so lands on 3. From 3 itself, the grapheme before the paste is crossed as usual.
  if (const CollapsedPaste* r = collapsed_paste_at(doc, i)) return r->start;
  return i;
}

std::size_t next_cursor_stop(const Document& doc, std::size_t pos) {
  if (pos >= doc.text.size()) return doc.text.size();
  if (doc.pastes.empty()) return next_grapheme_boundary(doc.text, pos);
  if (const CollapsedPaste* r = collapsed_paste_at(doc, pos)) return r->end();
  // A grapheme that ends where a paste starts is crossed together with it.
  const std::size_t n = next_grapheme_boundary(doc.text, pos);
  if (const CollapsedPaste* r = collapsed_paste_at(doc, n)) return r->end();
  return n;
}

std::size_t line_start(const Document& doc, std::size_t pos) {
  const std::string_view text = doc.text;
  std::size_t p = std::min(pos, text.size());
  while (p > 0) {
    // a newline inside a collapsed paste is none: go on from its start
    if (const CollapsedPaste* r = collapsed_paste_at(doc, p - 1)) {
      p = r->start;
      continue;
    }
    const void* hit = memrchr(text.data(), '\n', p);
    if (hit == nullptr) {
      p = 0;
      break;
    }
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    // This newline is hidden in a paste, so the search resumes before it: with LFs at 1 and 4 and
    // a paste over [2, 6), pos 7 finds 4, goes back to 2, then finds 1 and returns 2. p shrinks on
    // each round, which ends the loop.
    if (const CollapsedPaste* r = collapsed_paste_at(doc, q)) {
      p = r->start;
    } else {
      return q + 1;
    }
  }
  return 0;
}

std::size_t line_end(const Document& doc, std::size_t pos) {
  const std::string_view text = doc.text;
  std::size_t p = pos;
  while (p < text.size()) {
    if (const CollapsedPaste* r = collapsed_paste_at(doc, p)) {
      p = r->end();
      continue;
    }
    const void* hit = std::memchr(text.data() + p, '\n', text.size() - p);
    if (hit == nullptr) break;
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (const CollapsedPaste* r = collapsed_paste_at(doc, q)) {
      p = r->end();
    } else {
      // The offset of the LF itself, not past it: move_down adds 1 to reach the next line.
      return q;
    }
  }
  return text.size();
}

}  // namespace input

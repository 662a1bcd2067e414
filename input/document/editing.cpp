#include "input/document/editing.h"

#include <algorithm>
#include <optional>

#include "input/document/paste.h"
#include "input/text/text_units.h"

namespace input {

namespace {

// The first collapsed paste, in list order, that starts or ends at pos.
std::optional<std::size_t> paste_touching(const Document& doc, std::size_t pos) {
  for (std::size_t i = 0; i < doc.pastes.size(); ++i) {
    if (doc.pastes[i].start == pos || doc.pastes[i].end() == pos) return i;
  }
  return std::nullopt;
}

// Takes a collapsed paste out together with its bytes; later ones move back.
void remove_with_bytes(Document& doc, std::size_t index) {
  const std::size_t start = doc.pastes[index].start;
  const std::size_t end = doc.pastes[index].end();
  remove_collapsed_paste(doc, index);
  erase_range(doc, start, end);
}

bool overlaps_any(const Document& doc, std::size_t a, std::size_t b) {
  return first_overlap(doc, a, b).has_value();
}

// Columns from the line start to the cursor, over the text's own bytes
// (a collapsed paste counts by its bytes, not its label).
std::size_t display_column(const Document& doc) {
  const std::string_view text = doc.text;
  std::size_t column = 0;
  std::size_t j = line_start(doc, doc.cursor);
  while (j < text.size() && text[j] != '\n') {
    const std::size_t n = next_grapheme_boundary(text, j);
    if (n > doc.cursor) break;
    column += static_cast<std::size_t>(grapheme_width(text, j, n));
    j = n;
  }
  return column;
}

// The position on the line [ts, te) that keeps `column`, moved out of any
// paste it would land in (to the nearer edge, the start on a tie).
std::size_t land_on_line(const Document& doc, std::size_t ts, std::size_t te, std::size_t column) {
  const std::string_view text = doc.text;
  const std::size_t lim = std::min(te, text.size());
  std::size_t stop = lim;
  std::size_t acc = 0;
  for (std::size_t j = ts; j < lim;) {
    if (text[j] == '\n') {
      stop = j;
      break;
    }
    const std::size_t n = next_grapheme_boundary(text, j);
    const auto w = static_cast<std::size_t>(grapheme_width(text, j, n));
    if (w != 0) {
      acc += w;
      // a grapheme that would cross the column is not entered
      if (acc > column) {
        stop = j;
        break;
      }
    }
    j = n;
  }
  const std::size_t cursor = std::min(stop, te);
  if (const CollapsedPaste* r = collapsed_paste_at(doc, cursor)) {
    return cursor - r->start <= r->end() - cursor ? r->start : r->end();
  }
  return cursor;
}

}  // namespace

void delete_grapheme_before(Document& doc) {
  const std::size_t cursor = doc.cursor;
  if (cursor == 0) return;
  const std::size_t p = prev_grapheme_start(doc.text, cursor);
  if (overlaps_any(doc, p, cursor)) return;
  erase_range(doc, p, cursor);
  doc.cursor = p;
}

void delete_grapheme_after(Document& doc) {
  const std::size_t cursor = doc.cursor;
  if (cursor >= doc.text.size()) return;
  const std::size_t n = next_grapheme_boundary(doc.text, cursor);
  if (overlaps_any(doc, cursor, n)) return;
  erase_range(doc, cursor, n);
}

void delete_word_before(Document& doc) {
  const std::size_t cursor = doc.cursor;
  if (auto i = paste_touching(doc, cursor); i && doc.pastes[*i].end() == cursor) {
    doc.cursor = doc.pastes[*i].start;
    remove_with_bytes(doc, *i);
    return;
  }
  const std::string_view text = doc.text;
  std::size_t q = cursor;
  // blanks first, then the word before them; a paste ends either run
  while (q > 0) {
    const std::size_t p = prev_grapheme_start(text, q);
    if (!is_blank(text[p]) || overlaps_any(doc, p, q)) break;
    q = p;
  }
  while (q > 0) {
    const std::size_t p = prev_grapheme_start(text, q);
    if (is_blank(text[p]) || overlaps_any(doc, p, q)) break;
    q = p;
  }
  if (q == cursor) return;
  erase_range(doc, q, cursor);
  doc.cursor = q;
}

void delete_word_after(Document& doc) {
  const std::size_t cursor = doc.cursor;
  if (auto i = paste_touching(doc, cursor); i && doc.pastes[*i].start == cursor) {
    remove_with_bytes(doc, *i);
    return;
  }
  const std::string_view text = doc.text;
  std::size_t q = cursor;
  while (q < text.size() && is_blank(text[q])) {
    const std::size_t n = next_grapheme_boundary(text, q);
    if (overlaps_any(doc, q, n)) break;
    q = n;
  }
  while (q < text.size() && !is_blank(text[q])) {
    const std::size_t n = next_grapheme_boundary(text, q);
    if (overlaps_any(doc, q, n)) break;
    q = n;
  }
  erase_range(doc, cursor, q);
}

void delete_to_line_start(Document& doc) {
  const std::size_t cursor = doc.cursor;
  std::size_t s = line_start(doc, cursor);
  if (s >= cursor) return;
  // stop after the last paste on the line; a paste reaching the cursor blocks it all
  while (auto i = first_overlap(doc, s, cursor)) {
    if (doc.pastes[*i].end() >= cursor) return;
    s = doc.pastes[*i].end();
  }
  erase_range(doc, s, cursor);
  doc.cursor = s;
}

void delete_to_line_end(Document& doc) {
  const std::size_t cursor = doc.cursor;
  std::size_t e = line_end(doc, cursor);
  if (cursor >= e) return;
  while (auto i = first_overlap(doc, cursor, e)) {
    if (doc.pastes[*i].start <= cursor) return;
    e = doc.pastes[*i].start;
  }
  erase_range(doc, cursor, e);
}

// Word moves classify graphemes as the deletions do, whatever their length; a
// step over a collapsed paste (with the grapheme crossed together with it)
// ends the move there.
void move_word_left(Document& doc) {
  const std::string_view text = doc.text;
  bool in_word = false;
  while (doc.cursor > 0) {
    const std::size_t p = prev_cursor_stop(doc, doc.cursor);
    if (p == doc.cursor) return;
    if (overlaps_any(doc, p, doc.cursor)) {
      doc.cursor = p;
      return;
    }
    const bool blank = is_blank(text[p]);
    if (in_word && blank) return;
    doc.cursor = p;
    in_word = !blank;
  }
}

void move_word_right(Document& doc) {
  const std::string_view text = doc.text;
  const std::size_t size = text.size();
  bool in_word = false;
  while (doc.cursor < size) {
    const std::size_t n = next_cursor_stop(doc, doc.cursor);
    if (n == doc.cursor) return;
    if (overlaps_any(doc, doc.cursor, n)) {
      doc.cursor = n;
      return;
    }
    const bool blank = is_blank(text[doc.cursor]);
    if (in_word && blank) return;
    doc.cursor = n;
    in_word = !blank;
  }
}

void move_up(Document& doc) {
  const std::size_t ls = line_start(doc, doc.cursor);
  if (ls == 0) {
    doc.cursor = 0;
    return;
  }
  const std::size_t column = display_column(doc);
  const std::size_t ts = line_start(doc, ls - 1);
  const std::size_t te = line_end(doc, ts);
  doc.cursor = land_on_line(doc, ts, te, column);
}

void move_down(Document& doc) {
  const std::size_t le = line_end(doc, doc.cursor);
  if (le >= doc.text.size()) {
    doc.cursor = le;
    return;
  }
  const std::size_t column = display_column(doc);
  const std::size_t ts = le + 1;
  const std::size_t te = line_end(doc, ts);
  doc.cursor = land_on_line(doc, ts, te, column);
}

void move_to_line_start(Document& doc) {
  doc.cursor = line_start(doc, doc.cursor);
}

void move_to_line_end(Document& doc) {
  doc.cursor = line_end(doc, doc.cursor);
}

}  // namespace input

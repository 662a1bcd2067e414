/*
 * Carries out editing keys on the text, the cursor and the collapsed pastes, with one switch
 * choosing the action. Deletions work out a byte range, shorten it or give up where a paste is in
 * the way, and erase it through erase_range; those that delete backwards then set the cursor
 * themselves. Moves change the cursor alone. Vertical moves measure the display column on the
 * current line first and then look for the same column on the neighbouring one.
 */
#include "input/editing.h"

#include <algorithm>
#include <optional>

#include "input/paste.h"
#include "input/text_units.h"

namespace input {

namespace {

// The first record, in list order, that starts or ends at pos.
std::optional<std::size_t> record_touching(const CollapsedPastes& pastes, std::size_t pos) {
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    if (pastes[i].start == pos || pastes[i].end() == pos) return i;
  }
  return std::nullopt;
}

// Takes a record out together with its bytes; later records move back.
void remove_with_bytes(EditBuffer& buffer, CollapsedPastes& pastes, std::size_t index) {
  const std::size_t start = pastes[index].start;
  const std::size_t end = pastes[index].end();
  // The record goes first because erase_range wants no record overlapping its range. Its bounds
  // are read before that, since index names another record, or none, afterwards.
  remove_collapsed_paste(pastes, index);
  erase_range(buffer, pastes, start, end);
}

bool overlaps_any(const CollapsedPastes& pastes, std::size_t a, std::size_t b) {
  return first_overlap(pastes, a, b).has_value();
}

// Columns from the line start to the cursor, over the buffer's own bytes
// (a collapsed paste counts by its bytes, not its label).
std::size_t display_column(const EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::string_view text = buffer.text;
  std::size_t column = 0;
  std::size_t j = line_start(pastes, text, buffer.cursor);
  while (j < text.size() && text[j] != '\n') {
    const std::size_t n = next_grapheme_boundary(text, j);
    // A grapheme reaching past the cursor is left out, so a cursor inside one gets the column
    // where that grapheme starts.
    if (n > buffer.cursor) break;
    column += static_cast<std::size_t>(grapheme_width(text, j, n));
    j = n;
  }
  return column;
}

// The position on the line [ts, te) that keeps `column`, moved out of any
// paste it would land in (to the nearer edge, the start on a tie).
std::size_t land_on_line(const EditBuffer& buffer, const CollapsedPastes& pastes, std::size_t ts,
                         std::size_t te, std::size_t column) {
  const std::string_view text = buffer.text;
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
        // With column 3 and two graphemes of width 2, acc goes to 2 and then 4, so the landing is
        // after the first one, at column 2.
        stop = j;
        break;
      }
    }
    j = n;
  }
  // A line shorter than the column leaves stop at its end.
  const std::size_t cursor = std::min(stop, te);
  if (const CollapsedPaste* r = record_at(pastes, cursor)) {
    // For a paste over [10, 16), position 13 is 3 bytes from both edges and goes to 10, while 14
    // goes to 16.
    return cursor - r->start <= r->end() - cursor ? r->start : r->end();
  }
  return cursor;
}

}  // namespace

void delete_grapheme_before(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  if (cursor == 0) return;
  const std::size_t p = prev_grapheme_start(buffer.text, cursor);
  // With the cursor right after a paste, p lies inside it and nothing is deleted; it takes a word
  // deletion to remove a paste whole.
  if (overlaps_any(pastes, p, cursor)) return;
  erase_range(buffer, pastes, p, cursor);
  buffer.cursor = p;
}

void delete_grapheme_after(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  if (cursor >= buffer.text.size()) return;
  const std::size_t n = next_grapheme_boundary(buffer.text, cursor);
  if (overlaps_any(pastes, cursor, n)) return;
  erase_range(buffer, pastes, cursor, n);
}

void delete_word_before(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  // Of two pastes meeting at the cursor, list order gives the left one first, which is the one
  // ending here.
  if (auto i = record_touching(pastes, cursor); i && pastes[*i].end() == cursor) {
    // Set before the removal, after which *i no longer names this paste.
    buffer.cursor = pastes[*i].start;
    remove_with_bytes(buffer, pastes, *i);
    return;
  }
  const std::string_view text = buffer.text;
  std::size_t q = cursor;
  // blanks first, then the word before them; a paste ends either run
  while (q > 0) {
    const std::size_t p = prev_grapheme_start(text, q);
    if (!is_blank(text[p]) || overlaps_any(pastes, p, q)) break;
    q = p;
  }
  // If a paste stopped the blanks loop at a blank, this loop meets the same blank and stops too.
  // With spaces as the blanks, "foo  bar  " loses [5, 10) and keeps "foo  ".
  while (q > 0) {
    const std::size_t p = prev_grapheme_start(text, q);
    if (is_blank(text[p]) || overlaps_any(pastes, p, q)) break;
    q = p;
  }
  if (q == cursor) return;
  erase_range(buffer, pastes, q, cursor);
  buffer.cursor = q;
}

void delete_word_after(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  if (auto i = record_touching(pastes, cursor); i && pastes[*i].start == cursor) {
    remove_with_bytes(buffer, pastes, *i);
    return;
  }
  const std::string_view text = buffer.text;
  std::size_t q = cursor;
  while (q < text.size() && is_blank(text[q])) {
    const std::size_t n = next_grapheme_boundary(text, q);
    if (overlaps_any(pastes, q, n)) break;
    q = n;
  }
  // When a paste ended the loop above, text[q] is still blank, so this one does not run and the
  // paste stays.
  while (q < text.size() && !is_blank(text[q])) {
    const std::size_t n = next_grapheme_boundary(text, q);
    if (overlaps_any(pastes, q, n)) break;
    q = n;
  }
  // If neither loop moved, the range is empty and erase_range returns without recording a change.
  // The cursor needs no update, as the erased bytes lie after it.
  erase_range(buffer, pastes, cursor, q);
}

void delete_to_line_start(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  std::size_t s = line_start(pastes, buffer.text, cursor);
  // At the start of a line there is nothing to delete; the newline before it is kept, so lines are
  // not joined.
  if (s >= cursor) return;
  // stop after the last paste on the line; a paste reaching the cursor blocks it all
  while (auto i = first_overlap(pastes, s, cursor)) {
    if (pastes[*i].end() >= cursor) return;
    s = pastes[*i].end();
  }
  erase_range(buffer, pastes, s, cursor);
  buffer.cursor = s;
}

void delete_to_line_end(EditBuffer& buffer, CollapsedPastes& pastes) {
  const std::size_t cursor = buffer.cursor;
  std::size_t e = line_end(pastes, buffer.text, cursor);
  if (cursor >= e) return;
  // The list is in order, so the first overlap is the nearest paste and cutting e back to its
  // start clears the later ones as well.
  while (auto i = first_overlap(pastes, cursor, e)) {
    if (pastes[*i].start <= cursor) return;
    e = pastes[*i].start;
  }
  erase_range(buffer, pastes, cursor, e);
}

// Word moves classify graphemes as the deletions do, whatever their length; a
// step over a collapsed paste (with the grapheme crossed together with it)
// ends the move there.
void move_word_left(EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::string_view text = buffer.text;
  bool in_word = false;
  while (buffer.cursor > 0) {
    const std::size_t p = prev_cursor_stop(pastes, text, buffer.cursor);
    // A step that gains no ground would repeat forever.
    if (p == buffer.cursor) return;
    if (overlaps_any(pastes, p, buffer.cursor)) {
      buffer.cursor = p;
      return;
    }
    const bool blank = is_blank(text[p]);
    // Blanks are crossed freely until the first word grapheme sets in_word; the next blank then
    // ends the move before it is crossed, leaving the cursor on the word's first byte.
    if (in_word && blank) return;
    buffer.cursor = p;
    in_word = !blank;
  }
}

void move_word_right(EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::string_view text = buffer.text;
  const std::size_t size = text.size();
  bool in_word = false;
  while (buffer.cursor < size) {
    const std::size_t n = next_cursor_stop(pastes, text, buffer.cursor, size);
    if (n == buffer.cursor) return;
    if (overlaps_any(pastes, buffer.cursor, n)) {
      buffer.cursor = n;
      return;
    }
    // Here the grapheme to be crossed starts at the cursor, not at the new stop. With a space as
    // blank, "ab cd" goes from 0 to 2, the word's end, and from there to 5.
    const bool blank = is_blank(text[buffer.cursor]);
    if (in_word && blank) return;
    buffer.cursor = n;
    in_word = !blank;
  }
}

void move_up(EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::size_t ls = line_start(pastes, buffer.text, buffer.cursor);
  if (ls == 0) {
    buffer.cursor = 0;
    return;
  }
  // Measured while buffer.cursor still holds the old position, which display_column reads.
  const std::size_t column = display_column(buffer, pastes);
  // ls - 1 is the newline ending the line above, and line_start searches only the bytes before it.
  // In "ab\ncd" with the cursor at 4, ls is 3, the line above is [0, 2), and column 1 lands at 1.
  const std::size_t ts = line_start(pastes, buffer.text, ls - 1);
  const std::size_t te = line_end(pastes, buffer.text, ts);
  buffer.cursor = land_on_line(buffer, pastes, ts, te, column);
}

void move_down(EditBuffer& buffer, const CollapsedPastes& pastes) {
  const std::size_t le = line_end(pastes, buffer.text, buffer.cursor);
  if (le >= buffer.text.size()) {
    buffer.cursor = le;
    return;
  }
  const std::size_t column = display_column(buffer, pastes);
  // Steps over the newline at le. After a final newline this equals the text's size, and the
  // cursor lands on the empty last line.
  const std::size_t ts = le + 1;
  const std::size_t te = line_end(pastes, buffer.text, ts);
  buffer.cursor = land_on_line(buffer, pastes, ts, te, column);
}

void move_to_line_start(EditBuffer& buffer, const CollapsedPastes& pastes) {
  buffer.cursor = line_start(pastes, buffer.text, buffer.cursor);
}

bool apply_editing_key(EditBuffer& buffer, CollapsedPastes& pastes, const KeyEvent& event) {
  // True says that the key was dealt with here, not that anything changed: Backspace at offset 0
  // returns true as well.
  switch (event.key) {
    case Key::Text:
      insert_at_cursor(buffer, event.text, pastes);
      return true;
    case Key::CtrlN:
    case Key::NewLine:
      insert_at_cursor(buffer, "\n", pastes);
      return true;
    case Key::Paste:
      // the terminal's paste is text, whatever it holds: it never submits
      insert_paste(buffer, pastes, event.text);
      return true;
    case Key::Home:
      move_to_line_start(buffer, pastes);
      return true;
    case Key::End:
    case Key::CtrlE:
      buffer.cursor = line_end(pastes, buffer.text, buffer.cursor);
      return true;
    case Key::Left:
      buffer.cursor = prev_cursor_stop(pastes, buffer.text, buffer.cursor);
      return true;
    case Key::Right:
      buffer.cursor = next_cursor_stop(pastes, buffer.text, buffer.cursor, buffer.text.size());
      return true;
    case Key::CtrlLeft:
      move_word_left(buffer, pastes);
      return true;
    case Key::CtrlRight:
      move_word_right(buffer, pastes);
      return true;
    case Key::Up:
      move_up(buffer, pastes);
      return true;
    case Key::Down:
      move_down(buffer, pastes);
      return true;
    case Key::CtrlUp:
      buffer.cursor = 0;
      return true;
    case Key::CtrlDown:
      buffer.cursor = buffer.text.size();
      return true;
    case Key::Backspace:
      delete_grapheme_before(buffer, pastes);
      return true;
    case Key::Delete:
      delete_grapheme_after(buffer, pastes);
      return true;
    case Key::DeleteWord:
      delete_word_before(buffer, pastes);
      return true;
    case Key::CtrlDelete:
      delete_word_after(buffer, pastes);
      return true;
    case Key::CtrlU:
      delete_to_line_start(buffer, pastes);
      return true;
    case Key::CtrlK:
      delete_to_line_end(buffer, pastes);
      return true;
    case Key::Unrecognized:
    // the editor's own (history, undo, yank, external editor, suspend): nothing here
    case Key::PageUp:
    // run_editor passes the page keys on when the history step is not taken; they then do nothing.
    case Key::PageDown:
    case Key::Undo:
    case Key::CtrlY:
    case Key::CtrlG:
    case Key::CtrlX:
    case Key::CtrlZ:
      return true;
    // run_editor has its own case for each of these, so it does not pass them here.
    case Key::Enter:
    case Key::CtrlA:
    case Key::CtrlD:
    case Key::CtrlC:
    case Key::CtrlV:
    case Key::CtrlShiftV:
      return false;
  }
  return false;  // a value outside the enumeration
}

}  // namespace input

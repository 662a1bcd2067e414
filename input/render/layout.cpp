#include "input/render/layout.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>
#include <string.h>  // memrchr

#include "input/render/colours.h"
#include "input/text/text_units.h"

namespace input {

namespace {

bool is_pictographic(std::uint32_t cp) {
  return (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F300 && cp <= 0x1FAFF) || is_regional_indicator(cp);
}

std::atomic<unsigned> shown_kinds{0};

bool is_c1_control(const DecodedChar& c) { return c.valid && c.code_point >= 0x80 && c.code_point <= 0x9F; }

// A printable ASCII byte before another ASCII one is a grapheme of its own,
// one column wide: most text, told without decoding.
bool is_plain(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  return b >= 0x20 && b < 0x7f && (i + 1 == text.size() || static_cast<unsigned char>(text[i + 1]) < 0x80);
}

struct WrapPoint {
  std::size_t resume = 0;      // just after the space
  std::size_t row_length = 0;  // the row's bytes before the space
  Attributes attributes;       // in force at the space
};

// One pass of the layout over [from, end) of a text: the rows it begins, where
// each begins, and the cursor when the pass reaches it. run() takes one unit
// of the text at a time (a control sequence, a line break, a tab, a run of
// plain ASCII, a grapheme); each step returns the offset after it.
struct Pass {
  std::string_view text;
  bool from_text = true;
  std::size_t width = 80;
  std::size_t cursor = no_cursor;
  std::size_t max_rows = no_limit;  // stop before beginning a row past this count

  std::vector<std::string> rows;
  std::vector<RowStart> starts;
  std::size_t col = 1;
  bool has_cursor = false;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 1;
  bool stopped = false;

  // while running
  Attributes attributes;
  std::optional<WrapPoint> wrap;  // the row's last space, for word wrap

  void record() {
    has_cursor = true;
    cursor_row = rows.size() - 1;
    cursor_col = col;
  }

  // Closes the last row and opens the next one with the colours re-opened;
  // false once the pass has all the rows it wants.
  bool new_row(const RowStart& next) {
    if (attributes.active()) rows.back().append(close_sequence);
    if (rows.size() >= max_rows) {
      stopped = true;
      return false;
    }
    rows.push_back(make_sgr(attributes));
    starts.push_back(next);
    col = 1;
    return true;
  }

  // Spaces of the tab at offset `at`: those past the row's end go on the
  // next rows, as many as each takes (a narrow window may need several).
  void tab_spaces(std::size_t at, std::size_t spaces) {
    for (std::size_t k = 0; k < spaces; ++k) {
      if (col > width && !new_row({at, attributes, spaces - k})) return;
      rows.back().push_back(' ');
      ++col;
    }
  }

  void run(const RowStart& start, std::size_t end);
  std::size_t control_sequence(std::size_t at, std::size_t sequence_end);
  std::size_t line_break(std::size_t at, std::size_t end);
  std::size_t tab(std::size_t at);
  std::size_t plain_run(std::size_t at, std::size_t end);
  std::size_t grapheme(std::size_t at);
};

void Pass::run(const RowStart& start, std::size_t end) {
  attributes = start.attributes;
  wrap.reset();
  std::size_t at = start.offset;
  // the rest of a tab that began on the row before
  if (start.tab_left > 0) {
    tab_spaces(at, start.tab_left);
    ++at;
  }
  while (at < end && !stopped) {
    if (at == cursor) record();
    const auto byte = static_cast<unsigned char>(text[at]);
    // The prompt's control sequences are the program's own and reach the
    // terminal as they are; the text's only as the colours the layout tracks.
    const std::size_t sequence_end =
        byte != 0x1b ? at : from_text ? sgr_sequence_end(text, at) : control_sequence_end(text, at);
    if (sequence_end > at) {
      at = control_sequence(at, sequence_end);
    } else if (byte == '\r' || byte == '\n') {
      at = line_break(at, end);
    } else if (byte == '\t') {
      at = tab(at);
    } else if (is_plain(text, at) && col <= width) {
      at = plain_run(at, end);
    } else {
      at = grapheme(at);
    }
  }
  if (stopped) return;
  // the cursor at the line's end, between its CR and LF, or past the text
  if (cursor == end || (cursor != no_cursor && cursor > end && end == text.size()) ||
      (cursor == end + 1 && end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')) {
    record();
  }
  // nothing the text turns on outlives its line
  if (from_text && attributes.active()) rows.back().append(close_sequence);
}

std::size_t Pass::control_sequence(std::size_t at, std::size_t sequence_end) {
  // a cursor inside the sequence shows where the sequence stands
  if (at < cursor && cursor < sequence_end) record();
  const bool sgr = sequence_end > at + 2 && text[sequence_end - 1] == 'm';
  const std::string_view params = sgr ? text.substr(at + 2, sequence_end - 1 - (at + 2)) : std::string_view();
  if (from_text) {
    rows.back().append(filtered_sgr(params));
  } else {
    rows.back().append(text.substr(at, sequence_end - at));
  }
  if (sgr) apply_sgr(attributes, params);
  return sequence_end;
}

std::size_t Pass::line_break(std::size_t at, std::size_t end) {
  std::size_t next = at + 1;
  if (text[at] == '\r' && next < end && text[next] == '\n') {
    // a cursor between CR and LF shows where one before the CR would
    if (cursor == next) record();
    ++next;
  }
  new_row({next, attributes, 0});
  wrap.reset();
  return next;
}

std::size_t Pass::tab(std::size_t at) {
  // the tab's spaces that do not fit go on the next row, which has no wrap point
  const std::size_t rows_before = rows.size();
  tab_spaces(at, 4 - (col - 1) % 4);
  if (rows.size() > rows_before) wrap.reset();
  return at + 1;
}

std::size_t Pass::plain_run(std::size_t at, std::size_t end) {
  // a run of them at once, up to the row's last column or the cursor
  const std::size_t limit = std::min({end, at + (width - col + 1), cursor > at ? cursor : no_limit});
  std::size_t run_end = at + 1;
  while (run_end < limit && is_plain(text, run_end)) ++run_end;
  std::string& row = rows.back();
  // the run's last space is the row's wrap point
  const char* run = text.data() + at;
  if (const void* space = memrchr(run, ' ', run_end - at)) {
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(space) - run);
    wrap = WrapPoint{at + offset + 1, row.size() + offset, attributes};
  }
  row.append(run, run_end - at);
  col += run_end - at;
  return run_end;
}

std::size_t Pass::grapheme(std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const bool plain = is_plain(text, at);
  // A C1 control of the text is shown like a control byte; the bytes after
  // it are laid out as text of their own. So is a byte of no well-formed
  // UTF-8 sequence, in the prompt too: a terminal that reads it as Latin-1
  // would take 0x80-0x9F for C1 controls.
  std::size_t mark_length = byte < 0x20 ? 1 : 0;
  if (byte >= 0x80) {
    const DecodedChar c = decode_utf8(text, at);
    if (!c.valid) mark_length = 1;
    else if (from_text && is_c1_control(c)) mark_length = c.length;
  }
  const std::size_t grapheme_end =
      plain ? at + 1 : mark_length > 0 ? at + mark_length : next_grapheme_boundary(text, at);
  // a cursor inside a grapheme shows at its start
  if (at < cursor && cursor < grapheme_end) record();
  // Marks are one column wide, wrapped like any one-column grapheme: a
  // character written past the last column makes the terminal wrap on its
  // own, and the block would no longer match the rows we count.
  std::size_t columns = plain || mark_length > 0 ? 1 : static_cast<std::size_t>(grapheme_width(text, at, grapheme_end));
  // too wide for any row (a window of one column): one "?" stands for it
  const bool squeezed = columns > width;
  if (squeezed) columns = 1;
  if (columns > 0 && col + columns - 1 > width) {
    if (wrap) {
      // word wrap: the row is cut back to the last space, which is not
      // shown, and what followed it is laid out again on the next row
      rows.back().resize(wrap->row_length);
      attributes = wrap->attributes;
      const std::size_t resume = wrap->resume;
      wrap.reset();
      new_row({resume, attributes, 0});
      return resume;
    }
    if (!new_row({at, attributes, 0})) return at;
  }
  std::string& row = rows.back();
  if (mark_length > 0) {
    row.push_back('?');
  } else {
    // after the wrap check, so a space that wrapped is the new row's wrap point
    if (byte == ' ') wrap = WrapPoint{grapheme_end, row.size(), attributes};
    if (plain) {
      row.push_back(static_cast<char>(byte));
    } else if (squeezed) {
      row.push_back('?');
    } else if (const unsigned kind = pictograph_kind(text, at, grapheme_end);
               kind != 0 && (kind & shown_kinds.load(std::memory_order_relaxed)) == 0) {
      // terminals disagree on emoji widths; question marks keep the columns right
      if (columns == 1) row.push_back('?');
      else if (columns >= 2) row.append("??");
    } else {
      row.append(text.substr(at, grapheme_end - at));
    }
  }
  col += columns;
  return grapheme_end;
}

}  // namespace

unsigned pictograph_kind(std::string_view text, std::size_t begin, std::size_t end) {
  bool pictographic = false;
  unsigned regional = 0;
  unsigned kind = 0;
  for (std::size_t p = begin; p < end;) {
    const DecodedChar c = decode_utf8(text, p);
    p += c.length;
    if (!c.valid) continue;
    if (is_pictographic(c.code_point)) pictographic = true;
    if (is_regional_indicator(c.code_point)) ++regional;
    if (c.code_point == 0x200D) kind |= pictograph_joined;
    if (c.code_point >= 0x1F3FB && c.code_point <= 0x1F3FF) kind |= pictograph_skin_tone;
    if (c.code_point == 0xFE0F) kind |= pictograph_by_variation;
  }
  if (!pictographic) return 0;
  // the most telling mark decides: a joined sequence may hold the others
  if ((kind & pictograph_joined) != 0) return pictograph_joined;
  if (regional >= 2) return pictograph_flag;
  if ((kind & pictograph_skin_tone) != 0) return pictograph_skin_tone;
  if ((kind & pictograph_by_variation) != 0) return pictograph_by_variation;
  return regional == 1 ? pictograph_flag : pictograph_wide;
}

void show_pictographs(unsigned kinds) { shown_kinds.store(kinds, std::memory_order_relaxed); }
unsigned shown_pictographs() { return shown_kinds.load(std::memory_order_relaxed); }

std::size_t display_line_start(std::string_view text, std::size_t pos) {
  const char* base = text.data();
  for (std::size_t p = std::min(pos, text.size()); p > 0;) {
    // the nearest LF before p, then a CR after it
    const void* lf = memrchr(base, '\n', p);
    const std::size_t low = lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
    const void* cr = memrchr(base + low, '\r', p - low);
    if (cr == nullptr) return low;
    const auto q = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
    // the CR of a CR LF is no line start of its own
    if (!(q + 1 < text.size() && text[q + 1] == '\n')) return q + 1;
    p = q;
  }
  return 0;
}

std::size_t display_line_break_at(std::string_view text, std::size_t begin) {
  if (begin >= text.size()) return text.size();
  const char* base = text.data();
  const void* lf = std::memchr(base + begin, '\n', text.size() - begin);
  const std::size_t high = lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - base);
  const void* cr = std::memchr(base + begin, '\r', high - begin);
  return cr == nullptr ? high : static_cast<std::size_t>(static_cast<const char*>(cr) - base);
}

std::size_t next_display_line_start(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

LineRows lay_out_line(std::string_view display, const RowStart& start, std::size_t end, std::size_t width,
                      const LineHead& head, std::size_t cursor, std::size_t max_rows) {
  Pass pass;
  pass.text = display;
  pass.width = width;
  pass.cursor = cursor;
  pass.max_rows = std::max<std::size_t>(max_rows, 1);
  pass.rows.push_back(head.row ? *head.row : make_sgr(start.attributes));
  pass.col = head.row ? head.col : 1;
  pass.starts.push_back(start);
  pass.run(start, end);
  LineRows out;
  out.rows = std::move(pass.rows);
  out.starts = std::move(pass.starts);
  out.complete = !pass.stopped;
  if (pass.has_cursor) out.cursor_row = pass.cursor_row;
  out.cursor_col = pass.cursor_col;
  return out;
}

PromptRows lay_out_prompt(std::string_view prompt, std::size_t width) {
  Pass pass;
  pass.text = prompt;
  pass.from_text = false;
  pass.width = width;
  pass.rows.emplace_back();
  pass.starts.emplace_back();
  pass.run({}, prompt.size());
  return {std::move(pass.rows), pass.col};
}

Frame build_frame(std::string_view prompt, std::string_view display_text, std::size_t display_cursor,
                  std::size_t width) {
  PromptRows prompt_rows = lay_out_prompt(prompt, width);
  Frame frame;
  frame.rows = std::move(prompt_rows.rows);
  std::string first = std::move(frame.rows.back());
  frame.rows.pop_back();
  // the cursor stays after the prompt until a line records it
  frame.cursor_row = frame.rows.size();
  frame.cursor_col = prompt_rows.col;
  Attributes colours;
  for (std::size_t begin = 0;;) {
    const std::size_t end = display_line_break_at(display_text, begin);
    LineHead head;
    if (begin == 0) head = {&first, prompt_rows.col};
    const LineRows line = lay_out_line(display_text, {begin, colours, 0}, end, width, head, display_cursor);
    if (line.cursor_row) {
      frame.cursor_row = frame.rows.size() + *line.cursor_row;
      frame.cursor_col = line.cursor_col;
    }
    frame.rows.insert(frame.rows.end(), std::make_move_iterator(line.rows.begin()),
                      std::make_move_iterator(line.rows.end()));
    if (end >= display_text.size()) break;
    colours = colours_after(colours, display_text, begin, end);
    begin = next_display_line_start(display_text, end);
  }
  return frame;
}

}  // namespace input

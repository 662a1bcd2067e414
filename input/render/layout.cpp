#include "input/render/layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string.h>  // memrchr

#include "input/text/text_units.h"

namespace input {

namespace {

constexpr std::string_view close_sequence = "\x1b[0m";

bool is_pictographic(std::uint32_t cp) {
  return (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F300 && cp <= 0x1FAFF) || is_regional_indicator(cp);
}

bool has_pictographic(std::string_view text, std::size_t begin, std::size_t end) {
  for (std::size_t p = begin; p < end;) {
    const DecodedChar c = decode_utf8(text, p);
    if (c.valid && is_pictographic(c.code_point)) return true;
    p += c.length;
  }
  return false;
}

// Any value too large to be a known code counts as unknown; saturating keeps
// a long digit run from overflowing.
constexpr std::uint32_t sgr_value_cap = 1000;

void apply_sgr_value(Attributes& attributes, std::uint32_t value) {
  if (value == 0) {
    attributes = Attributes{};
  } else if (value == 1) {
    attributes.bold = true;
  } else if (value == 2) {
    attributes.dim = true;
  } else if (value == 22) {
    attributes.bold = false;
    attributes.dim = false;
  } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
    attributes.fg = static_cast<std::int32_t>(value);
  } else if (value == 39) {
    attributes.fg = -1;
  }
}

// Calls each(value) for the parameters of an SGR sequence, in order (params:
// the bytes between "\x1b[" and the final "m"). The arguments of an extended
// colour (38, 48, 58 followed by 5;n or 2;r;g;b) belong to it and are no
// parameters of their own: ESC [ 38 ; 5 ; 1 m is a colour, not bold.
template <typename Each>
void for_each_sgr_value(std::string_view params, Each each) {
  if (params.empty()) {
    each(0u);  // ESC [ m resets
    return;
  }
  std::size_t skip = 0;
  std::size_t p = 0;
  bool extended = false;
  while (p <= params.size()) {
    std::size_t field_end = params.find(';', p);
    if (field_end == std::string_view::npos) field_end = params.size();
    std::size_t q = p;
    std::uint32_t value = 0;
    while (q < field_end && params[q] >= '0' && params[q] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(params[q] - '0');
      if (value > sgr_value_cap) value = sgr_value_cap;
      ++q;
    }
    const bool has_value = q > p;
    p = field_end + 1;
    if (extended) {
      // the colour model: 5 takes one more argument, 2 takes three
      extended = false;
      skip = has_value && value == 5 ? 1 : has_value && value == 2 ? 3 : 0;
      continue;
    }
    if (skip > 0) {
      --skip;
      continue;
    }
    // a field without a leading digit is skipped, so ";" alone resets nothing
    if (!has_value) continue;
    const bool colon_form = q < field_end && params[q] == ':';
    if ((value == 38 || value == 48 || value == 58) && !colon_form) {
      extended = true;
      continue;
    }
    each(value);
  }
}

bool is_kept_sgr_value(std::uint32_t value) {
  return value == 0 || value == 1 || value == 2 || value == 22 || (value >= 30 && value <= 37) || value == 39 ||
         (value >= 90 && value <= 97);
}

// The sequence that reaches the terminal for an SGR of the text: only the
// parameters the layout tracks, in their order; "" when none is left.
std::string filtered_sgr(std::string_view params) {
  std::string out;
  for_each_sgr_value(params, [&](std::uint32_t value) {
    if (!is_kept_sgr_value(value)) return;
    out += out.empty() ? "\x1b[" : ";";
    out += std::to_string(value);
  });
  if (!out.empty()) out += 'm';
  return out;
}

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
// each begins, and the cursor when the pass reaches it.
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

  void record() {
    has_cursor = true;
    cursor_row = rows.size() - 1;
    cursor_col = col;
  }

  // Closes the last row and opens the next one with the colours re-opened;
  // false once the pass has all the rows it wants.
  bool new_row(const Attributes& attributes, const RowStart& next) {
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
  void tab_spaces(std::size_t at, std::size_t spaces, const Attributes& attributes) {
    for (std::size_t k = 0; k < spaces; ++k) {
      if (col > width && !new_row(attributes, {at, attributes, spaces - k})) return;
      rows.back().push_back(' ');
      ++col;
    }
  }

  void run(const RowStart& start, std::size_t end);
};

void Pass::run(const RowStart& start, std::size_t end) {
  Attributes attributes = start.attributes;
  // the last space of the row, remembered for word wrap
  bool has_wrap = false;
  WrapPoint wrap;
  std::size_t i = start.offset;
  // the rest of a tab that began on the row before
  if (start.tab_left > 0) {
    tab_spaces(i, start.tab_left, attributes);
    ++i;
  }

  while (i < end && !stopped) {
    if (i == cursor) record();
    const auto b = static_cast<unsigned char>(text[i]);

    // The prompt's control sequences are the program's own and reach the
    // terminal as they are; the text's only as the colours the layout tracks.
    const std::size_t j = b != 0x1b ? i : from_text ? sgr_sequence_end(text, i) : control_sequence_end(text, i);
    if (j > i) {
      // a cursor inside the sequence shows where the sequence stands
      if (i < cursor && cursor < j) record();
      const bool sgr = j > i + 2 && text[j - 1] == 'm';
      const std::string_view params = sgr ? text.substr(i + 2, j - 1 - (i + 2)) : std::string_view();
      if (from_text) {
        rows.back().append(filtered_sgr(params));
      } else {
        rows.back().append(text.substr(i, j - i));
      }
      if (sgr) apply_sgr(attributes, params);
      i = j;
      continue;
    }

    if (b == '\r' || b == '\n') {
      std::size_t next = i + 1;
      if (b == '\r' && next < end && text[next] == '\n') {
        // a cursor between CR and LF shows where one before the CR would
        if (cursor == next) record();
        ++next;
      }
      new_row(attributes, {next, attributes, 0});
      has_wrap = false;
      i = next;
      continue;
    }

    if (b == '\t') {
      // the tab's spaces that do not fit go on the next row, which has no wrap point
      const std::size_t rows_before = rows.size();
      tab_spaces(i, 4 - (col - 1) % 4, attributes);
      if (rows.size() > rows_before) has_wrap = false;
      ++i;
      continue;
    }

    const bool plain = is_plain(text, i);
    if (plain && col <= width) {
      // a run of them at once, up to the row's last column or the cursor
      const std::size_t limit = std::min({end, i + (width - col + 1), cursor > i ? cursor : no_limit});
      std::size_t r = i + 1;
      while (r < limit && is_plain(text, r)) ++r;
      std::string& row = rows.back();
      // the run's last space is the row's wrap point
      const char* run = text.data() + i;
      if (const void* space = memrchr(run, ' ', r - i)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(space) - run);
        wrap = WrapPoint{i + at + 1, row.size() + at, attributes};
        has_wrap = true;
      }
      row.append(run, r - i);
      col += r - i;
      i = r;
      continue;
    }
    // A C1 control of the text is shown like a control byte; the bytes after
    // it are laid out as text of their own. So is a byte of no well-formed
    // UTF-8 sequence, in the prompt too: a terminal that reads it as Latin-1
    // would take 0x80-0x9F for C1 controls.
    std::size_t mark_length = b < 0x20 ? 1 : 0;
    if (b >= 0x80) {
      const DecodedChar c = decode_utf8(text, i);
      if (!c.valid) mark_length = 1;
      else if (from_text && is_c1_control(c)) mark_length = c.length;
    }
    const std::size_t h = plain ? i + 1 : mark_length > 0 ? i + mark_length : next_grapheme_boundary(text, i);
    // a cursor inside a grapheme shows at its start
    if (i < cursor && cursor < h) record();
    // Marks are one column wide, wrapped like any one-column grapheme: a
    // character written past the last column makes the terminal wrap on its
    // own, and the block would no longer match the rows we count.
    std::size_t w = plain || mark_length > 0 ? 1 : static_cast<std::size_t>(grapheme_width(text, i, h));
    // too wide for any row (a window of one column): one "?" stands for it
    const bool squeezed = w > width;
    if (squeezed) w = 1;
    if (w > 0 && col + w - 1 > width) {
      if (has_wrap) {
        // word wrap: the row is cut back to the last space, which is not
        // shown, and what followed it is laid out again on the next row
        rows.back().resize(wrap.row_length);
        attributes = wrap.attributes;
        i = wrap.resume;
        has_wrap = false;
        new_row(attributes, {i, attributes, 0});
        continue;
      }
      if (!new_row(attributes, {i, attributes, 0})) break;
    }
    std::string& row = rows.back();
    if (mark_length > 0) {
      row.push_back('?');
    } else {
      // after the wrap check, so a space that wrapped is the new row's wrap point
      if (b == ' ') {
        wrap = WrapPoint{h, row.size(), attributes};
        has_wrap = true;
      }
      if (plain) {
        row.push_back(static_cast<char>(b));
      } else if (squeezed) {
        row.push_back('?');
      } else if (has_pictographic(text, i, h)) {
        // terminals disagree on emoji widths; question marks keep the columns right
        if (w == 1) row.push_back('?');
        else if (w >= 2) row.append("??");
      } else {
        row.append(text.substr(i, h - i));
      }
    }
    col += w;
    i = h;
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

}  // namespace

// A sequence broken off by a byte outside 0x20-0x3F ends at its ESC, which shows as "?".
std::size_t control_sequence_end(std::string_view text, std::size_t esc) {
  if (esc + 1 >= text.size() || text[esc] != '\x1b' || text[esc + 1] != '[') return esc;
  for (std::size_t j = esc + 2; j < text.size(); ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (c >= 0x40 && c <= 0x7E) return j + 1;
    // A line break, another ESC or a UTF-8 byte before the final byte breaks
    // the sequence: copied raw, its control bytes would act on the terminal
    // (an LF inside moves the cursor off the block), so the ESC shows as a mark.
    if (c < 0x20 || c > 0x3F) return esc;
  }
  return text.size();  // unfinished: copied as it is
}

void apply_sgr(Attributes& attributes, std::string_view params) {
  for_each_sgr_value(params, [&](std::uint32_t value) { apply_sgr_value(attributes, value); });
}

std::size_t sgr_sequence_end(std::string_view text, std::size_t esc) {
  if (esc + 1 >= text.size() || text[esc] != '\x1b' || text[esc + 1] != '[') return esc;
  // A longer run of parameters is no colour of ours; the bound also keeps
  // how far the layout looks ahead of a byte small.
  const std::size_t last = std::min(text.size(), esc + 2 + max_sgr_parameters + 1);
  for (std::size_t j = esc + 2; j < last; ++j) {
    const char c = text[j];
    if (c == 'm') return j + 1;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return esc;
  }
  return esc;  // unfinished or too long: shown
}

Attributes colours_after(Attributes attributes, std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  for (std::size_t e = from; e < to;) {
    const void* hit = std::memchr(text.data() + e, '\x1b', to - e);
    if (hit == nullptr) break;
    e = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t j = sgr_sequence_end(text, e);
    if (j > e) {
      apply_sgr(attributes, text.substr(e + 2, j - 1 - (e + 2)));
      e = j;
    } else {
      ++e;
    }
  }
  return attributes;
}

std::size_t line_begin(std::string_view text, std::size_t pos) {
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

std::size_t line_break_at(std::string_view text, std::size_t begin) {
  if (begin >= text.size()) return text.size();
  const char* base = text.data();
  const void* lf = std::memchr(base + begin, '\n', text.size() - begin);
  const std::size_t high = lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - base);
  const void* cr = std::memchr(base + begin, '\r', high - begin);
  return cr == nullptr ? high : static_cast<std::size_t>(static_cast<const char*>(cr) - base);
}

std::size_t next_line_begin(std::string_view text, std::size_t end) {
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

namespace {

// Records out of order, overlapping or past the text's end are not shown;
// the length test is written so that a huge length cannot wrap around.
bool shown(const CollapsedPaste& r, std::size_t pos, std::size_t size) {
  return r.start <= size && r.start >= pos && r.length <= size - r.start;
}

// The display text up to a buffer offset: the records shown that end at or
// before it (and start before it) are passed; `index` is the first record
// not passed, `pos` the buffer offset after the last one, `out` the display
// offset there.
struct DisplayWalk {
  std::size_t index = 0;
  std::size_t pos = 0;
  std::size_t out = 0;
  bool inside = false;  // pastes[index] holds the offset strictly inside
};

DisplayWalk walk_to(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  const std::size_t size = text.size();
  offset = std::min(offset, size);
  DisplayWalk w;
  for (; w.index < pastes.size(); ++w.index) {
    const CollapsedPaste& r = pastes[w.index];
    if (!shown(r, w.pos, size)) continue;
    if (r.start >= offset) break;
    if (r.end() > offset) {
      w.inside = true;
      break;
    }
    w.out += (r.start - w.pos) + r.label.size();
    w.pos = r.end();
  }
  return w;
}

}  // namespace

std::size_t display_change_start(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  const DisplayWalk w = walk_to(text, pastes, offset);
  return w.out + ((w.inside ? pastes[w.index].start : std::min(offset, text.size())) - w.pos);
}

std::size_t display_change_end(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  // A record at the offset may have stood on either side of the change (an
  // insertion moves it, a deletion leaves it): it counts as changed.
  const std::size_t size = text.size();
  offset = std::min(offset, size);
  std::size_t pos = 0;
  std::size_t out = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!shown(r, pos, size)) continue;
    if (r.start > offset) break;
    out += (r.start - pos) + r.label.size();
    pos = r.end();
  }
  return out + (offset > pos ? offset - pos : 0);
}

void update_display_text(std::string& display, std::string_view text, const CollapsedPastes& pastes,
                         std::size_t offset) {
  const std::size_t size = text.size();
  const DisplayWalk w = walk_to(text, pastes, offset);
  // the text is copied from here, the record that holds the offset with it
  std::size_t copied = w.inside ? pastes[w.index].start : std::min(offset, size);
  display.resize(w.out + (copied - w.pos));
  std::size_t pos = w.pos;
  for (std::size_t k = w.index; k < pastes.size(); ++k) {
    const CollapsedPaste& r = pastes[k];
    if (!shown(r, pos, size)) continue;
    display.append(text.substr(copied, r.start - copied));
    display.append(r.label);
    pos = r.end();
    copied = pos;
  }
  display.append(text.substr(copied));
}

std::size_t display_cursor(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  std::size_t out = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!shown(r, pos, size)) continue;
    if (pos <= cursor && cursor < r.start) return out + (cursor - pos);
    // a cursor inside or at the end of the range shows after the label
    if (r.start <= cursor && cursor <= r.end()) {
      return out + (r.start - pos) + (cursor == r.start ? 0 : r.label.size());
    }
    out += (r.start - pos) + r.label.size();
    pos = r.end();
  }
  // past the text: at the display text's end
  return out + (std::min(cursor, size) - pos);
}

DisplayText build_display_text(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes) {
  DisplayText out;
  out.text.reserve(text.size());
  update_display_text(out.text, text, pastes, 0);
  out.cursor = display_cursor(text, cursor, pastes);
  return out;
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
    const std::size_t end = line_break_at(display_text, begin);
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
    begin = next_line_begin(display_text, end);
  }
  return frame;
}

std::string make_sgr(const Attributes& attributes) {
  if (!attributes.active()) return {};
  std::string out = "\x1b[";
  if (attributes.bold) out += '1';
  if (attributes.bold && attributes.dim) out += ';';
  if (attributes.dim) out += '2';
  if (attributes.fg >= 0) {
    if (attributes.bold || attributes.dim) out += ';';
    out += std::to_string(attributes.fg);
  }
  out += 'm';
  return out;
}

}  // namespace input

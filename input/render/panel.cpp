#include "input/render/panel.h"

#include <algorithm>

#include "input/text/text_units.h"

namespace input {

namespace {

constexpr std::string_view search_label = "search: ";
constexpr std::string_view failing_label = "\x1b[31mfailing search:\x1b[0m ";
constexpr std::string_view match_on = "\x1b[1;31m";
constexpr std::string_view match_off = "\x1b[22;39m";  // then the colours of the text there
constexpr std::string_view selected_on = "\x1b[7m";
constexpr std::string_view selected_off = "\x1b[0m";
constexpr std::string_view selected_mark = "> ";
constexpr std::string_view unselected_mark = "  ";
constexpr std::string_view ellipsis = "\xe2\x80\xa6";  // one column
constexpr std::string_view placeholder_on = "\x1b[2m";
constexpr std::string_view placeholder_off = "\x1b[22m";
constexpr std::string_view description_on = "\x1b[2m";
constexpr std::string_view description_off = "\x1b[22m";
constexpr std::size_t description_gap = 2;

// A control sequence of the text inside the range, or one that begins
// before it and reaches into it: the highlight would cut it in two.
bool touches_sequence(std::string_view text, std::size_t begin, std::size_t end) {
  if (text.substr(begin, end - begin).find('\x1b') != std::string_view::npos) return true;
  // The three bytes over the parameter limit are ESC, [ and the final m. A sequence that ends
  // exactly at begin does not count as touching.
  const std::size_t look_back = max_sgr_parameters + 3;
  for (std::size_t e = begin > look_back ? begin - look_back : 0; e < begin; ++e) {
    if (text[e] == '\x1b' && sgr_sequence_end(text, e) > begin) return true;
  }
  return false;
}

// the row of the line [from, end) of a text from `from` on, when it fits
// in one row of `width` columns
std::optional<std::string> row_if_fits(std::string_view text, std::size_t from, std::size_t end, std::size_t width) {
  const RowStart start{from, colours_after(Attributes{}, text, 0, from), 0};
  LineRows line = lay_out_line(text, start, end, width, LineHead{}, no_cursor, 1);
  if (!line.complete) return std::nullopt;
  return std::move(line.rows.front());
}

// the first row of a text's first line, laid out as the text is, and the
// columns it takes
struct ShownRow {
  std::string row;
  std::size_t columns = 0;
};
ShownRow first_row(std::string_view text, std::size_t width) {
  const std::size_t end = display_line_break_at(text, 0);
  LineRows line = lay_out_line(text, RowStart{}, end, width, LineHead{}, end, 1);
  // a line that fills the row puts the cursor after it, on the next
  const std::size_t columns = line.cursor_row == 0u ? std::min(line.cursor_col - 1, width) : width;
  return {std::move(line.rows.front()), columns};
}

// The longest end of the line [0, end) that fits in `width` columns, laid
// out as text is. It begins at a grapheme, never inside a colour sequence.
std::string row_of_end(std::string_view text, std::size_t end, std::size_t width) {
  std::vector<std::size_t> starts;
  for (std::size_t p = 0; p < end;) {
    starts.push_back(p);
    const std::size_t sequence_end = text[p] == '\x1b' ? sgr_sequence_end(text, p) : p;
    p = sequence_end > p ? sequence_end : next_grapheme_boundary(text, p);
  }
  // a later start leaves less to show: the first one that fits is found by halves
  std::size_t lo = 0;
  std::size_t hi = starts.size() - 1;  // the last grapheme alone always fits: one too wide is one "?"
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (row_if_fits(text, starts[mid], end, width)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return row_if_fits(text, starts[lo], end, width).value_or(std::string());
}

// A candidate's first line in `width` columns: whole when it fits, else its
// end after an ellipsis. Candidates mostly share their heads (the word
// typed, a folder): their ends tell them apart.
std::string menu_entry(std::string_view candidate, std::size_t width) {
  const std::size_t end = display_line_break_at(candidate, 0);
  if (end == 0) return {};
  if (auto whole = row_if_fits(candidate, 0, end, width)) return std::move(*whole);
  if (width < 2) return row_of_end(candidate, end, width);
  return std::string(ellipsis) + row_of_end(candidate, end, width - 1);
}

// How wide the candidates' column is, and the descriptions' beside it (0:
// none shown), for the rows shown.
struct MenuColumns {
  std::size_t text = 0;
  std::size_t description = 0;
};
MenuColumns menu_columns(std::span<const Candidate> shown, std::size_t inner) {
  std::size_t text = 0;
  std::size_t description = 0;
  for (const Candidate& c : shown) {
    text = std::max(text, first_row(menu_entry(c.text, inner), inner).columns);
    if (!c.description.empty()) description = std::max(description, first_row(c.description, inner).columns);
  }
  if (description == 0 || inner <= description_gap + 1) return {text, 0};
  // the candidates give up columns to the descriptions down to half the width
  const std::size_t room = inner - description_gap;
  if (text + description > room) text = std::min(text, std::max(room / 2, room > description ? room - description : 0));
  return {text, room > text ? room - text : 0};
}

}  // namespace

std::size_t text_height(std::size_t height, std::size_t below) {
  // Zero stays zero, so an unknown height is passed on as unknown.
  if (height == 0) return 0;
  return height > below ? height - below : 1;
}

void add_rows_below(Frame& frame, std::span<const std::string> rows, std::size_t height) {
  for (const std::string& row : rows) {
    // Only added rows are dropped; a frame already at the height gains none and keeps its own.
    if (height > 0 && frame.rows.size() >= height) break;
    frame.rows.push_back(row);
  }
}

std::vector<std::string> status_rows(std::string_view status, std::size_t width) {
  std::vector<std::string> rows;
  while (!status.empty()) {
    const std::size_t feed = status.find('\n');
    const std::string_view line = status.substr(0, feed);
    PromptRows laid = lay_out_prompt(line, width);
    std::string row = std::move(laid.rows.front());
    // its colours end with it: the rows below are the next frame's
    if (row.find('\x1b') != std::string::npos) row += "\x1b[0m";
    rows.push_back(std::move(row));
    if (feed == std::string_view::npos) break;
    status.remove_prefix(feed + 1);
  }
  return rows;
}

void add_placeholder(Frame& frame, std::string_view placeholder, std::size_t width) {
  if (placeholder.empty() || frame.cursor_col > width) return;
  const std::string shown = first_row(placeholder, width - frame.cursor_col + 1).row;
  std::string& row = frame.rows[frame.cursor_row];
  row += placeholder_on;
  row += shown;
  row += placeholder_off;
}

DisplayText highlight_match(std::string_view text, std::size_t begin, std::size_t end) {
  if (begin >= end || end > text.size() || touches_sequence(text, begin, end)) return {std::string(text), begin};
  // match_off ends bold and any foreground colour, including ones the text had set itself, so
  // those in force at end are opened again.
  const Attributes after = colours_after(Attributes{}, text, 0, end);
  std::string out;
  out.reserve(text.size() + 32);
  out.append(text.substr(0, begin));
  out.append(match_on);
  out.append(text.substr(begin, end - begin));
  out.append(match_off);
  out.append(make_sgr(after));
  out.append(text.substr(end));
  // All insertions come at begin or later, so the cursor's offset still holds.
  return {std::move(out), begin};
}

std::string search_row(std::string_view query, bool failing, std::size_t width) {
  Frame frame = build_frame(failing ? failing_label : search_label, query, query.size(), width);
  // With the cursor at the query's end, its row is the one holding the query's tail.
  return std::move(frame.rows[frame.cursor_row]);
}

std::size_t menu_height(std::size_t candidates, std::size_t height) {
  const std::size_t rows = std::min(candidates, menu_max_rows);
  if (height == 0) return rows;
  return std::min(rows, height > 1 ? height - 1 : 0);
}

std::size_t menu_top(std::size_t top, std::optional<std::size_t> selected, std::size_t count, std::size_t rows) {
  if (rows == 0) return selected.value_or(0);
  if (selected) {
    if (*selected < top) top = *selected;
    // With top 0, 4 rows and candidate 5 selected, top becomes 2 and rows show 2 to 5.
    if (*selected >= top + rows) top = *selected + 1 - rows;
  }
  return std::min(top, count > rows ? count - rows : 0);
}

std::vector<std::string> menu_rows(std::span<const Candidate> candidates, std::optional<std::size_t> selected,
                                   std::size_t top, std::size_t rows, std::size_t width) {
  std::vector<std::string> out;
  // the marks give way to the candidate in a window too narrow for both: a
  // row is never wider than the window, the reverse video still tells
  const std::size_t columns = std::max<std::size_t>(width, 1);
  const std::size_t mark = std::min(selected_mark.size(), columns - 1);
  const std::size_t inner = columns - mark;
  const std::size_t end = std::min(candidates.size(), top + rows);
  const MenuColumns beside = top < end ? menu_columns(candidates.subspan(top, end - top), inner) : MenuColumns{};
  for (std::size_t k = top; k < end; ++k) {
    const Candidate& candidate = candidates[k];
    std::string shown = menu_entry(candidate.text, beside.description > 0 ? beside.text : inner);
    if (beside.description > 0 && !candidate.description.empty()) {
      shown.append(beside.text - first_row(shown, beside.text).columns + description_gap, ' ');
      shown += description_on;
      shown += first_row(candidate.description, beside.description).row;
      shown += description_off;
    }
    if (selected == k) {
      out.push_back(std::string(selected_on) + std::string(selected_mark.substr(0, mark)) + shown +
                    std::string(selected_off));
    } else {
      out.push_back(std::string(unselected_mark.substr(0, mark)) + shown);
    }
  }
  return out;
}

}  // namespace input

#include "input/render/screen.h"

#include <algorithm>
#include <utility>

#include "input/text/text_units.h"

namespace input {

void append_csi(std::string& out, std::size_t n, char final_byte) {
  out += "\x1b[";
  out += std::to_string(n);
  out += final_byte;
}

namespace {

// From the block's first row: each row that differs from the one drawn there
// (and each drawn row past the new ones, erased), one "\n\r" between rows.
// Returns how many rows were gone through.
std::size_t append_rows(std::string& out, const ScreenState& state, const std::vector<std::string>& rows) {
  const std::size_t u = std::max(rows.size(), state.rows_drawn);
  static const std::string empty;
  for (std::size_t k = 0; k < u; ++k) {
    const std::string& now = k < rows.size() ? rows[k] : empty;
    const std::string& before = k < state.rows.size() ? state.rows[k] : empty;
    if (now != before) {
      out += now;
      // A row as wide as the window leaves nothing to erase, and the cursor
      // on its last column: xterm and rxvt-unicode would erase that column.
      if (state.columns == 0 || row_columns(now) < state.columns) out += "\x1b[K";
    }
    if (k + 1 < u) out += "\n\r";
  }
  return u;
}

}  // namespace

Frame fit_to_height(const Frame& frame, std::size_t height) {
  const std::size_t n = frame.rows.size();
  // a zero height would leave no row for the cursor
  const std::size_t h = std::max<std::size_t>(height, 1);
  if (h >= n) return frame;
  const std::size_t low = frame.cursor_row + 1 > h ? frame.cursor_row + 1 - h : 0;
  const std::size_t first = std::min(n - h, low);
  Frame out;
  out.rows.assign(frame.rows.begin() + static_cast<std::ptrdiff_t>(first),
                  frame.rows.begin() + static_cast<std::ptrdiff_t>(first + h));
  out.cursor_row = frame.cursor_row - first;
  out.cursor_col = frame.cursor_col;
  return out;
}

std::string render_frame(const ScreenState& state, const Frame& frame) {
  std::string out = "\r";
  if (state.cursor_row > 0) append_csi(out, state.cursor_row, 'A');
  const std::size_t u = append_rows(out, state, frame.rows);
  out += '\r';
  if (u > 1) append_csi(out, u - 1, 'A');
  if (frame.cursor_row > 0) append_csi(out, frame.cursor_row, 'B');
  append_csi(out, frame.cursor_col, 'G');
  return out;
}

std::string render_final_frame(const ScreenState& state, const Frame& whole) {
  std::string out = "\r";
  if (state.cursor_row > 0) append_csi(out, state.cursor_row, 'A');
  // Going down with line feeds scrolls the screen's top rows into the
  // scrollback once the bottom is reached; a cursor movement would stop there.
  const std::size_t u = append_rows(out, state, whole.rows);
  // the rows of a longer block erased after the last stay below it, as after a redraw
  if (u > whole.rows.size()) append_csi(out, u - whole.rows.size(), 'A');
  out += "\x1b[999G\r\n";
  return out;
}

std::string render_leave_frame(const ScreenState& state) {
  std::string out;
  if (state.rows_drawn > 0) {
    const std::size_t last = state.rows_drawn - 1;
    if (state.cursor_row < last) append_csi(out, last - state.cursor_row, 'B');
    if (state.cursor_row > last) append_csi(out, state.cursor_row - last, 'A');
    // the terminal limits the column to its last one
    out += "\x1b[999G";
  }
  out += "\r\n";
  return out;
}

namespace {

// Calls each(grapheme width) for the row's graphemes, control sequences skipped.
template <typename Each>
void for_each_cell_run(std::string_view row, Each each) {
  std::size_t i = 0;
  while (i < row.size()) {
    if (row[i] == '\x1b') {
      const std::size_t end = control_sequence_end(row, i);
      if (end > i) {
        i = end;
        continue;
      }
    }
    const std::size_t next = next_grapheme_boundary(row, i);
    each(static_cast<std::size_t>(std::max(grapheme_width(row, i, next), 0)));
    i = next;
  }
}

// rows a drawn row takes once re-wrapped at columns: a wide character that
// does not fit at the end of one row starts the next, as terminals place it
std::size_t rewrapped_rows(std::string_view row, std::size_t columns) {
  std::size_t rows = 1;
  std::size_t col = 0;
  for_each_cell_run(row, [&](std::size_t w) {
    if (w == 0) return;
    if (col + w > columns) {
      ++rows;
      col = 0;
    }
    col += w;
  });
  return rows;
}

}  // namespace

std::size_t row_columns(std::string_view row) {
  std::size_t columns = 0;
  for_each_cell_run(row, [&](std::size_t w) { columns += w; });
  return columns;
}

std::size_t rows_above_cursor(const ScreenState& state, std::size_t columns, std::size_t height, bool rewraps,
                              bool cursor_follows) {
  std::size_t above = state.cursor_row;
  if (rewraps && columns > 0 && columns < state.columns) {
    above = 0;
    for (std::size_t k = 0; k < state.cursor_row && k < state.rows.size(); ++k) {
      above += rewrapped_rows(state.rows[k], columns);
    }
    // the cursor's own row splits too; a column past the edge shows at the edge
    const std::size_t col = std::min(std::max<std::size_t>(state.cursor_col, 1), state.columns);
    if (cursor_follows) above += (col - 1) / columns;
  }
  // rows above the screen's top are out of reach
  return height > 0 ? std::min(above, height - 1) : above;
}

std::string render_erase_frame(std::size_t rows_above, bool delete_lines) {
  std::string out = "\r";
  if (rows_above > 0) append_csi(out, rows_above, 'A');
  // Deleted, the rows go with their marks; the terminal stops the count at
  // the screen's last row.
  if (delete_lines) {
    out += "\x1b[999M";
    return out;
  }
  // Erased from the screen's top-left corner, tmux moves the screen into
  // its scrollback rather than erasing it: erase from the second column,
  // then the first row whole.
  out += "\x1b[2G\x1b[J\r\x1b[K";
  return out;
}

}  // namespace input

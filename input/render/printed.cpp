#include "input/render/printed.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "input/text/text_units.h"

namespace input {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::size_t tab_stop = 8;
// An escape sequence cut at a text's end waits for its rest up to this
// size; a longer one is garbage, dropped.
constexpr std::size_t max_held = 4096;
// A program that never resets its colours: the oldest sequences go.
constexpr std::size_t max_sgr_state = 512;

// Escape sequences in printed text:
//   ESC [ params intermediates final   CSI: an SGR when final is 'm' with
//                                      digits, ';' and ':' only
//   ESC ] ... (BEL | ESC \)            OSC: a hyperlink, a title
//   ESC (P | X | ^ | _) ... ESC \      DCS, SOS, PM, APC strings
//   ESC intermediates final            the short forms (charset and the like)
enum class Kind { Sgr, Osc, Dropped, Cut };
struct Sequence {
  Kind kind;
  std::size_t end;
};

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

bool c1_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
         in(static_cast<unsigned char>(s[i + 1]), 0x80, 0x9F);
}

// Of the OSC strings only hyperlinks (OSC 8) reach the terminal: the others
// set titles, write the clipboard or run what a terminal offers, and printed
// text may come from anyone. A link's text holds no control of any kind.
bool kept_osc(std::string_view body) {
  if (!body.starts_with("8;")) return false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (b < 0x20 || b == 0x7f || c1_at(body, i)) return false;
  }
  return first_invalid_utf8(body) == std::string_view::npos;
}

Sequence scan_escape(std::string_view s, std::size_t esc) {
  const std::size_t n = s.size();
  const auto cut = [&]() -> Sequence { return {n - esc > max_held ? Kind::Dropped : Kind::Cut, n}; };
  if (esc + 1 >= n) return cut();
  const auto c = static_cast<unsigned char>(s[esc + 1]);
  if (c == '[') {
    std::size_t j = esc + 2;
    bool sgr_params = true;
    for (; j < n && in(static_cast<unsigned char>(s[j]), 0x30, 0x3F); ++j) {
      sgr_params = sgr_params && (in(static_cast<unsigned char>(s[j]), '0', '9') || s[j] == ';' || s[j] == ':');
    }
    const std::size_t intermediates = j;
    while (j < n && in(static_cast<unsigned char>(s[j]), 0x20, 0x2F)) ++j;
    if (j >= n) return cut();
    if (!in(static_cast<unsigned char>(s[j]), 0x40, 0x7E)) return {Kind::Dropped, esc + 2};  // broken: its bytes are text
    const bool sgr = s[j] == 'm' && sgr_params && j == intermediates;
    return {sgr ? Kind::Sgr : Kind::Dropped, j + 1};
  }
  if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    for (std::size_t j = esc + 2; j < n; ++j) {
      // CAN and SUB abort the string: terminals show what follows as text
      if (s[j] == '\x18' || s[j] == '\x1a') return {Kind::Dropped, j + 1};
      if (s[j] == '\a') return {c == ']' && kept_osc(s.substr(esc + 2, j - esc - 2)) ? Kind::Osc : Kind::Dropped, j + 1};
      if (s[j] == '\x1b') {
        if (j + 1 >= n) return cut();
        // another ESC than the terminator's cancels the string
        if (s[j + 1] != '\\') return {Kind::Dropped, j};
        return {c == ']' && kept_osc(s.substr(esc + 2, j - esc - 2)) ? Kind::Osc : Kind::Dropped, j + 2};
      }
    }
    return cut();
  }
  std::size_t j = esc + 1;
  while (j < n && in(static_cast<unsigned char>(s[j]), 0x20, 0x2F)) ++j;
  if (j >= n) return cut();
  if (!in(static_cast<unsigned char>(s[j]), 0x30, 0x7E)) return {Kind::Dropped, esc + 1};
  return {Kind::Dropped, j + 1};
}

// the end of the SGR or OSC sequence kept in printed text at esc
std::size_t kept_sequence_end(std::string_view s, std::size_t esc) {
  const Sequence seq = scan_escape(s, esc);
  return seq.end > esc ? seq.end : esc + 1;
}

// where a UTF-8 character cut by the end of s begins (s.size(): none)
std::size_t cut_character(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t need = utf8_sequence_length(b);
    return need > back ? s.size() - back : s.size();
  }
  return s.size();
}

// Walks printed text as the terminal lays it out from a row's start:
// each(offset, columns, row) for every grapheme that takes columns,
// with the row it lands on.
struct RowWalk {
  std::size_t rows = 0;          // 0: no grapheme takes a column
  std::size_t last_columns = 0;  // columns taken on the last row
};

// Printed text from `begin` with its sequences taken out, and where each
// byte came from: a character joins the one before it across a colour or a
// link, as the terminal joins them.
struct Visible {
  std::string text;
  std::vector<std::size_t> from;
};

Visible visible_text(std::string_view s, std::size_t begin) {
  Visible v;
  for (std::size_t i = begin; i < s.size();) {
    if (s[i] == '\x1b') {
      i = kept_sequence_end(s, i);
      continue;
    }
    v.text += s[i];
    v.from.push_back(i);
    ++i;
  }
  return v;
}

template <typename Each>
RowWalk walk_rows(std::string_view s, std::size_t width, Each each) {
  RowWalk walk;
  const Visible v = visible_text(s, 0);
  for (std::size_t i = 0; i < v.text.size();) {
    const std::size_t next = next_grapheme_boundary(v.text, i);
    const auto w = static_cast<std::size_t>(std::max(grapheme_width(v.text, i, next), 0));
    if (w > 0) {
      if (walk.rows == 0) {
        walk.rows = 1;
      } else if (walk.last_columns + w > width) {
        ++walk.rows;
        walk.last_columns = 0;
      }
      if (!each(v.from[i], w, walk.rows - 1)) return walk;
      walk.last_columns += w;
    }
    i = next;
  }
  return walk;
}

RowWalk layout(std::string_view s, std::size_t width) {
  return walk_rows(s, width, [](std::size_t, std::size_t, std::size_t) { return true; });
}

// columns the line's text from `from` on takes, laid end to end: its
// sequences take none, and a character joins the one before it across a
// dropped control byte or two texts, as the terminal gets them
std::size_t columns_from(std::string_view line, std::size_t from) {
  const Visible v = visible_text(line, from);
  std::size_t columns = 0;
  for (std::size_t i = 0; i < v.text.size();) {
    const std::size_t next = next_grapheme_boundary(v.text, i);
    columns += static_cast<std::size_t>(std::max(grapheme_width(v.text, i, next), 0));
    i = next;
  }
  return columns;
}

// the SGR state after the SGR sequences that begin before to in s
std::string sgr_through(std::string state, std::string_view s, std::size_t to) {
  for (std::size_t i = 0; i < to;) {
    if (s[i] != '\x1b') {
      ++i;
      continue;
    }
    const Sequence seq = scan_escape(s, i);
    if (seq.kind == Kind::Sgr) state = sgr_after(state, s.substr(i, seq.end - i));
    i = std::max(seq.end, i + 1);
  }
  return state;
}

// The live part from its row `rows` on: the rows before stay as written.
void drop_rows(PrintedText& printed, std::size_t rows, std::size_t width) {
  if (rows == 0) return;
  std::size_t start = printed.live.size();
  walk_rows(printed.live, width, [&](std::size_t offset, std::size_t, std::size_t row) {
    if (row < rows) return true;
    start = offset;
    return false;
  });
  printed.live_sgr = sgr_through(std::move(printed.live_sgr), printed.live, start);
  if (printed.counted < start) {
    printed.column += columns_from(printed.live.substr(0, start), printed.counted);
    printed.counted = start;
  }
  printed.counted -= start;
  printed.live.erase(0, start);
  printed.live_rows = printed.live_rows > rows ? printed.live_rows - rows : 0;
}

// What printed text does, in order.
enum class Op { Content, Sgr, LineFeed, Restart, Bell };
struct Piece {
  Op op;
  std::string_view bytes;  // Content and Sgr: what the line gets
};

// a C0 control, DEL or a C1 control at i, none of which printed text keeps
bool dropped_control(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == '\n' || b == '\r' || b == '\t' || b == '\a' || b == 0x1b) return false;
  return b < 0x20 || b == 0x7f || c1_at(s, i);
}

// Splits text into pieces; what is cut short at its end goes to held.
std::vector<Piece> split_printed(std::string_view s, std::string& held) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n') {
      pieces.push_back({Op::LineFeed, {}});
      ++i;
    } else if (b == '\r') {
      // a dropped control byte between the two leaves a CR LF
      std::size_t j = i + 1;
      while (j < n && dropped_control(s, j)) j += static_cast<unsigned char>(s[j]) == 0xC2 ? 2 : 1;
      // (the end, or a C1 control's first byte at it: what follows decides)
      if (j >= n || (j + 1 == n && static_cast<unsigned char>(s[j]) == 0xC2)) {
        held.assign(s.substr(i));  // the start of a CR LF, maybe
        break;
      }
      pieces.push_back({s[j] == '\n' ? Op::LineFeed : Op::Restart, {}});
      i = s[j] == '\n' ? j + 1 : i + 1;
    } else if (b == '\t') {
      pieces.push_back({Op::Content, s.substr(i, 1)});
      ++i;
    } else if (b == '\a') {
      pieces.push_back({Op::Bell, {}});
      ++i;
    } else if (b == 0x1b) {
      const Sequence seq = scan_escape(s, i);
      if (seq.kind == Kind::Cut) {
        held.assign(s.substr(i));
        break;
      }
      if (seq.kind == Kind::Sgr) pieces.push_back({Op::Sgr, s.substr(i, seq.end - i)});
      if (seq.kind == Kind::Osc) pieces.push_back({Op::Content, s.substr(i, seq.end - i)});
      i = seq.end;
    } else if (b < 0x20 || b == 0x7f) {
      ++i;
    } else if (c1_at(s, i)) {
      i += 2;
    } else {
      std::size_t j = i + 1;
      while (j < n) {
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < 0x20 || c == 0x7f || c1_at(s, j)) break;
        ++j;
      }
      if (j == n) {
        const std::size_t cut = cut_character(s.substr(0, n));
        if (cut < n && cut >= i) {
          held.assign(s.substr(cut));
          j = cut;
        }
      }
      if (j > i) pieces.push_back({Op::Content, s.substr(i, j - i)});
      if (j == n || !held.empty()) break;
      i = j;
    }
  }
  return pieces;
}

// Adds a tab's spaces: the columns since the line began are brought up to date first.
void add_tab(PrintedText& printed, std::string& line) {
  printed.column += columns_from(line, printed.counted);
  const std::size_t spaces = tab_stop - printed.column % tab_stop;
  line.append(spaces, ' ');
  printed.column += spaces;
  printed.counted = line.size();
}

// Text as it is shown: a byte that is not UTF-8 is a "?" of one column, as
// in the editor's own rows; the terminal would draw it its own way.
void append_shown(std::string& line, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar c = decode_utf8(text, i);
    if (c.valid) {
      line.append(text, i, c.length);
    } else {
      line += '?';
    }
    i += c.length;
  }
}

// Continues a live part whose last row is full from where the terminal left
// it, the cursor past the row's end: its last character is written again
// from the row's start, so what follows wraps, a line feed ends the row and
// a combining mark joins it as they did then.
std::string rewrite_last(const PrintedText& printed, std::size_t width) {
  std::size_t last = printed.live.size();
  std::size_t columns = 0;
  walk_rows(printed.live, width, [&](std::size_t offset, std::size_t w, std::size_t) {
    last = offset;
    columns = w;
    return true;
  });
  std::string out;
  append_csi(out, width - std::min(columns, width) + 1, 'G');
  out += sgr_through(printed.live_sgr, printed.live, last);
  out.append(printed.live, last);
  return out;
}

// How text goes on from the live part.
struct Plan {
  bool append = false;     // after the live part where it ends on the screen
  bool ends_line = false;  // a line feed comes
  std::size_t live_columns = 0;  // where the live part ends on its last row, when appending
  std::string full_row;          // that row is full: the bytes that go on from its end
};

Plan plan_printed(const PrintedText& printed, const std::vector<Piece>& pieces, const ScreenState& screen,
                  std::size_t width) {
  Plan plan;
  bool restarts = false;  // a CR before the first LF drops what the live part shows
  for (const Piece& piece : pieces) {
    if (piece.op == Op::LineFeed) {
      plan.ends_line = true;
      break;
    }
    restarts = restarts || piece.op == Op::Restart;
  }
  plan.append = printed.live_rows > 0 && screen.rows_drawn > 0 && !restarts;
  if (plan.append) plan.live_columns = layout(printed.live, width).last_columns;
  if (plan.append && plan.live_columns >= width) plan.full_row = rewrite_last(printed, width);
  return plan;
}

// The unfinished line from live's start, as the pieces leave it; of it,
// `shown` bytes are on the screen, and shown_sgr is in force where they end.
struct Line {
  std::string text;
  std::string sgr;  // in force where text starts
  std::size_t shown = 0;
  std::string shown_sgr;
  std::string out;  // the lines ended, and what follows them
  std::string bells;
  std::size_t ended_rows = 0;  // rows the lines ended take, a line of no columns one

  void write_unshown() {
    if (shown >= text.size()) return;
    out += shown_sgr;
    out.append(text, shown);
    shown = text.size();
  }
  // a new line starts at the first column, the colours in force opened on it
  void start(PrintedText& printed) {
    text.clear();
    sgr = printed.sgr;
    shown = 0;
    shown_sgr = printed.sgr;
    printed.column = 0;
    printed.counted = 0;
  }
};

Line take_pieces(PrintedText& printed, const std::vector<Piece>& pieces, bool append, std::size_t width) {
  Line line;
  line.text = std::move(printed.live);
  line.sgr = std::move(printed.live_sgr);
  line.shown = append ? line.text.size() : 0;
  line.shown_sgr = append ? printed.sgr : line.sgr;
  for (const Piece& piece : pieces) {
    switch (piece.op) {
      case Op::Content:
        if (piece.bytes == "\t") {
          add_tab(printed, line.text);
        } else if (piece.bytes[0] == '\x1b') {
          line.text += piece.bytes;
        } else {
          append_shown(line.text, piece.bytes);
        }
        break;
      case Op::Sgr:
        line.text += piece.bytes;
        printed.sgr = sgr_after(printed.sgr, piece.bytes);
        break;
      case Op::LineFeed:
        line.ended_rows += std::max<std::size_t>(printed_rows(line.text, width), 1);
        line.write_unshown();
        // a colour on at a line's end is closed, and opened again on the next
        if (!printed.sgr.empty()) line.out += reset;
        line.out += "\r\n";
        line.start(printed);
        break;
      case Op::Restart:
        // the colours set in the dropped text stay in force
        line.start(printed);
        break;
      case Op::Bell:
        line.bells += '\a';
        break;
    }
  }
  return line;
}

// The live part grew within its rows: it is continued where it ends, and
// the block stays.
std::string continued(const PrintedText& printed, const Plan& plan, Line& line, const ScreenState& screen) {
  const std::size_t up = screen.cursor_row + 1;
  std::string bytes = "\r";
  append_csi(bytes, up, 'A');
  if (plan.full_row.empty()) {
    append_csi(bytes, plan.live_columns + 1, 'G');
  } else {
    bytes += plan.full_row;
  }
  line.write_unshown();
  bytes += line.out;
  if (!printed.sgr.empty()) bytes += reset;
  bytes += line.bells;
  bytes += '\r';
  append_csi(bytes, up, 'B');
  return bytes;
}

// The block is taken off, the text written from where it goes on, the
// block to be drawn afresh below it.
std::string afresh(const PrintedText& printed, const Plan& plan, Line& line, std::size_t rows,
                   const ScreenState& screen) {
  std::string bytes;
  if (screen.rows_drawn == 0) {
    bytes = "\r";
  } else if (!plan.append) {
    bytes = render_erase_frame(screen.cursor_row + printed.live_rows);
  } else if (!plan.full_row.empty()) {
    bytes = render_erase_frame(screen.cursor_row);
    bytes += "\x1b[1A";
    bytes += plan.full_row;
  } else {
    bytes = "\r";
    append_csi(bytes, screen.cursor_row + 1, 'A');
    append_csi(bytes, plan.live_columns + 1, 'G');
    bytes += "\x1b[J";
  }
  // A live part of no columns waits, unwritten, for text to show.
  if (rows > 0) line.write_unshown();
  bytes += line.out;
  if (rows > 0) {
    if (!printed.sgr.empty()) bytes += reset;
    bytes += "\r\n";
  }
  bytes += line.bells;
  return bytes;
}

}  // namespace

std::string sgr_after(std::string_view state, std::string_view seq) {
  const std::string_view params = seq.substr(2, seq.size() - 3);
  const std::size_t first_end = std::min(params.find_first_of(";:"), params.size());
  const std::string_view first = params.substr(0, first_end);
  if (first.find_first_not_of('0') == std::string_view::npos) {
    // a reset first: what came before no longer counts
    return first_end == params.size() ? std::string() : std::string(seq);
  }
  std::string out(state);
  out += seq;
  while (out.size() > max_sgr_state) {
    const std::size_t next = out.find('\x1b', 1);
    if (next == std::string::npos) break;
    out.erase(0, next);
  }
  return out;
}

std::size_t printed_rows(std::string_view text, std::size_t width) {
  return layout(text, std::max<std::size_t>(width, 1)).rows;
}

PrintedBytes take_printed(PrintedText& printed, std::string_view text, const ScreenState& screen) {
  const std::size_t width = std::max<std::size_t>(screen.columns, 1);
  std::string joined;
  if (!printed.held.empty()) {
    joined = std::exchange(printed.held, {});
    joined += text;
    text = joined;
  }
  const std::vector<Piece> pieces = split_printed(text, printed.held);
  if (pieces.empty() && (printed.live_rows > 0 || printed_rows(printed.live, width) == 0)) return {};

  const Plan plan = plan_printed(printed, pieces, screen, width);
  Line line = take_pieces(printed, pieces, plan.append, width);
  const std::size_t rows = printed_rows(line.text, width);
  PrintedBytes result;
  if (!plan.append && printed.live_rows == 0 && rows == 0 && line.out.empty() && line.bells.empty()) {
    // nothing to show yet (a colour for the text to come)
  } else if (plan.append && !plan.ends_line && rows == printed.live_rows) {
    result.bytes = continued(printed, plan, line, screen);
  } else {
    result.block_kept = false;
    result.bytes = afresh(printed, plan, line, rows, screen);
  }
  result.rows_down =
      static_cast<std::ptrdiff_t>(line.ended_rows + rows) - static_cast<std::ptrdiff_t>(printed.live_rows);
  printed.live = std::move(line.text);
  printed.live_sgr = std::move(line.sgr);
  printed.live_rows = rows;
  return result;
}

void keep_within(PrintedText& printed, std::size_t block_rows, std::size_t height, std::size_t width) {
  const std::size_t room = height > block_rows ? height - block_rows : 0;
  if (printed.live_rows > room) drop_rows(printed, printed.live_rows - room, std::max<std::size_t>(width, 1));
}

std::size_t take_off_live_part(PrintedText& printed, const ScreenState& screen, std::size_t columns,
                               std::size_t height, bool rewraps, bool cursor_follows) {
  const std::size_t block = rows_above_cursor(screen, columns, height, rewraps, cursor_follows);
  if (printed.live_rows == 0) return block;
  // A re-wrapping terminal re-flows the live part, a line of its own; one
  // that cuts keeps its rows as they were.
  const std::size_t width = rewraps ? columns : screen.columns;
  const std::size_t rows = rewraps ? printed_rows(printed.live, columns) : printed.live_rows;
  const std::size_t room = height > block + 1 ? height - 1 - block : 0;
  const std::size_t reach = std::min(rows, room);
  printed.live_rows = rows;
  drop_rows(printed, rows - reach, std::max<std::size_t>(width, 1));
  printed.live_rows = 0;
  return block + reach;
}

void leave_live(PrintedText& printed) {
  if (printed.live_rows == 0) return;
  printed.column += columns_from(printed.live, std::min(printed.counted, printed.live.size()));
  printed.counted = 0;
  printed.live.clear();
  printed.live_sgr = printed.sgr;
  printed.live_rows = 0;
}

}  // namespace input

#include "input/viewport.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace input {

namespace {

// What the layout does at line level, and all this unit relies on: in the
// text only an SGR sequence (sgr_sequence_end) is a control sequence, and it
// holds no CR or LF; every CR, LF or CR LF ends a line, after which the layout stands at column 1 with
// no wrap point, and only the colours carry over. A grapheme never holds a
// byte below 0x20, so an escape that no sequence holds is always a place the
// scan reaches. The number of rows a line takes and the cursor's place in
// them do not depend on the colours; only the bytes of the rows do.

struct Sequence {
  std::size_t begin = 0;
  std::size_t end = 0;
};

constexpr std::size_t unsearched = std::numeric_limits<std::size_t>::max();

// The control sequences of a display text, read from its start on demand.
struct EscapeIndex {
  std::string_view text;
  std::size_t next_escape = 0;  // the first escape not read yet, or the size
  std::vector<Sequence> sequences;
  // the last CR and LF found looking forward, so that a text without CR is
  // searched for one only once
  std::size_t next_cr = unsearched;
  std::size_t next_lf = unsearched;
};

std::size_t find_byte(std::string_view text, std::size_t from, char byte) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  return hit == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

std::size_t find_escape(std::string_view text, std::size_t from) { return find_byte(text, from, '\x1b'); }

// the first CR or LF at or after from, or the size
std::size_t find_break_byte(EscapeIndex& index, std::size_t from) {
  if (index.next_cr == unsearched || index.next_cr < from) index.next_cr = find_byte(index.text, from, '\r');
  if (index.next_lf == unsearched || index.next_lf < from) index.next_lf = find_byte(index.text, from, '\n');
  return std::min(index.next_cr, index.next_lf);
}

// afterwards every sequence that begins before limit is in the index
void read_escapes(EscapeIndex& index, std::size_t limit) {
  const std::string_view text = index.text;
  limit = std::min(limit, text.size());
  while (index.next_escape < limit) {
    const std::size_t e = index.next_escape;
    const std::size_t j = sgr_sequence_end(text, e);
    if (j > e) index.sequences.push_back({e, j});
    index.next_escape = find_escape(text, j > e ? j : e + 1);
  }
}

// the sequences that begin at or before q must have been read
bool inside_sequence(const EscapeIndex& index, std::size_t q) {
  const auto& seqs = index.sequences;
  const auto it = std::upper_bound(seqs.begin(), seqs.end(), q,
                                   [](std::size_t v, const Sequence& s) { return v < s.begin; });
  return it != seqs.begin() && q < std::prev(it)->end;
}

// Whether a line begins at s (0 < s <= size): the byte before is a line break
// that no sequence swallows, and not the CR of a CR LF.
bool is_line_start(const EscapeIndex& index, std::size_t s) {
  const std::string_view text = index.text;
  const char b = text[s - 1];
  if (b != '\n' && b != '\r') return false;
  if (b == '\r' && s < text.size() && text[s] == '\n') return false;
  return !inside_sequence(index, s - 1);
}

// the last line start before s, or 0
std::size_t line_start_before(const EscapeIndex& index, std::size_t s) {
  for (std::size_t p = s; p > 1;) {
    --p;
    if (is_line_start(index, p)) return p;
  }
  return 0;
}

// the first line start after s, or the size
std::size_t line_start_after(EscapeIndex& index, std::size_t s) {
  const std::string_view text = index.text;
  for (std::size_t q = find_break_byte(index, s); q < text.size(); q = find_break_byte(index, q + 1)) {
    read_escapes(index, q + 1);
    if (is_line_start(index, q + 1)) return q + 1;
  }
  return text.size();
}

// Lines [begin, end) of the display text laid out, with the rows they take in
// the whole frame; the last row is unfinished unless end is the text's end.
struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  Frame frame;
};

// The rows of the lines [begin, end) as the whole layout makes them, given the
// colours in force at begin as the sequence `open` that re-establishes them.
// The first line shares its rows with the prompt. Laying `open` out first puts
// exactly the bytes at the row's head that a line break writes there, and sets
// the same colours.
Frame lay_out_lines(std::string_view prompt, std::string_view display, std::size_t begin, std::size_t end,
                    const std::string& open, std::size_t width, bool track, std::size_t display_cursor) {
  if (begin == 0) return build_frame(prompt, display.substr(0, end), display_cursor, width);
  Frame frame;
  LayoutState state{1, width};
  const std::string_view lines = display.substr(begin, end - begin);
  std::string joined;
  std::string_view laid = lines;
  if (!open.empty()) {
    joined.reserve(open.size() + lines.size());
    joined.append(open).append(lines);
    laid = joined;
  }
  const std::size_t local = track ? display_cursor - begin + open.size() : 0;
  lay_out(frame, state, laid, Source::Text, track, local);
  // after the last grapheme of the text, as the whole layout places it
  if (track && display_cursor >= display.size()) record_cursor(frame, state);
  return frame;
}

// a huge height must not wrap the sizes below around
constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
std::size_t saturating_add(std::size_t a, std::size_t b) { return a > most - b ? most : a + b; }
std::size_t saturating_mul(std::size_t a, std::size_t b) { return b != 0 && a > most / b ? most : a * b; }

// The first position from `from` on, before `limit`, where the layout's scan
// surely stands, or `limit`: a printable ASCII byte after an ASCII byte (no
// joiner before it to bind it) that no control sequence holds. Cutting the
// text there changes nothing before the cut, and every row but the last is
// finished.
std::size_t sure_cut(EscapeIndex& index, std::size_t from, std::size_t limit) {
  const std::string_view text = index.text;
  for (std::size_t x = std::max<std::size_t>(from, 1); x < limit; ++x) {
    const auto b = static_cast<unsigned char>(text[x]);
    if (b < 0x20 || b > 0x7E || static_cast<unsigned char>(text[x - 1]) >= 0x80) continue;
    read_escapes(index, x + 1);
    if (!inside_sequence(index, x)) return x;
  }
  return limit;
}

// Lines [begin, end), or only a first part of them when that already holds
// `below` finished rows after the cursor's row (after row 0 without a
// cursor): a long line below the window is not laid out to its end. The
// part starts at about enough bytes for those rows and grows fourfold.
Segment lay_out_enough(std::string_view prompt, EscapeIndex& index, std::size_t begin, std::size_t end,
                       std::size_t width, bool track, std::size_t display_cursor, std::size_t below) {
  const std::size_t from = track ? display_cursor + 1 : begin + 1;
  std::size_t budget = saturating_mul(saturating_add(below, 2), std::max<std::size_t>(width, 1));
  while (true) {
    const std::size_t cut = sure_cut(index, saturating_add(from, budget), end);
    Frame frame = lay_out_lines(prompt, index.text, begin, cut, {}, width, track, display_cursor);
    if (cut == end || frame.rows.size() - frame.cursor_row > saturating_add(below, 1)) {
      return {begin, cut, std::move(frame)};
    }
    budget = saturating_mul(budget, 4);
  }
}

bool is_plain_reset(std::string_view text, const Sequence& q) {
  const std::string_view bytes = text.substr(q.begin, q.end - q.begin);
  return bytes == "\x1b[m" || bytes == "\x1b[0m";
}

// The colours in force at the start of each segment (but the first line) are
// those the colour sequences before it leave; a segment that starts with any
// is laid out again with them. The sequences are run through the layout itself
// with a line break after them: the row the break opens is the sequence that
// re-establishes the colours.
void apply_carried_colours(std::vector<Segment>& segments, std::size_t cursor_segment, std::string_view prompt,
                           const EscapeIndex& index, std::size_t width, std::size_t display_cursor) {
  const std::string_view display = index.text;
  const std::vector<Sequence>& seqs = index.sequences;
  Attributes colours;
  std::size_t k = 0;
  bool started = false;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    Segment& segment = segments[s];
    if (segment.begin == 0) continue;
    // no sequence straddles a line start
    const std::size_t before = static_cast<std::size_t>(
        std::lower_bound(seqs.begin(), seqs.end(), segment.begin,
                         [](const Sequence& q, std::size_t v) { return q.begin < v; }) -
        seqs.begin());
    if (!started) {
      // what came before a plain reset does not matter
      k = before;
      while (k > 0 && !is_plain_reset(display, seqs[k - 1])) --k;
      started = true;
    }
    for (; k < before; ++k) {
      const Sequence& q = seqs[k];
      apply_sgr(colours, display.substr(q.begin + 2, q.end - 1 - (q.begin + 2)));
    }
    const std::string open = make_sgr(colours);
    if (!open.empty()) {
      segment.frame = lay_out_lines(prompt, display, segment.begin, segment.end, open, width, s == cursor_segment,
                                    display_cursor);
    }
  }
}

}  // namespace

Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  // as fit_to_height: a zero height still shows the cursor's row
  const std::size_t wanted = std::max<std::size_t>(height, 1);

  // Without pastes the display text is the text itself: no copy.
  DisplayText owned;
  std::string_view display = text;
  std::size_t display_cursor = std::min(cursor, text.size());
  if (!pastes.empty()) {
    owned = build_display_text(text, cursor, pastes);
    display = owned.text;
    display_cursor = owned.cursor;
  }
  const std::size_t size = display.size();

  EscapeIndex index{display, find_escape(display, 0), {}, unsearched, unsearched};
  read_escapes(index, display_cursor);

  // The cursor's line, then lines above it until they give enough rows above
  // the cursor's row, or the top; laid out without colours for now.
  std::vector<Segment> segments;
  const std::size_t cursor_begin = display_cursor > 0 && is_line_start(index, display_cursor)
                                       ? display_cursor
                                       : line_start_before(index, display_cursor);
  const std::size_t cursor_end = line_start_after(index, display_cursor);
  segments.push_back(
      lay_out_enough(prompt, index, cursor_begin, cursor_end, width, true, display_cursor, wanted - 1));
  std::size_t rows_above = segments.back().frame.cursor_row;
  std::size_t top = cursor_begin;
  while (top > 0 && rows_above + 1 < wanted) {
    const std::size_t begin = line_start_before(index, top);
    Frame frame = lay_out_lines(prompt, display, begin, top, {}, width, false, display_cursor);
    rows_above += frame.rows.size() - 1;
    segments.push_back({begin, top, std::move(frame)});
    top = begin;
  }
  std::reverse(segments.begin(), segments.end());
  const std::size_t cursor_segment = segments.size() - 1;

  // Near the top of the frame the window reaches below the cursor's row: add
  // lines until the finished rows fill the height (each line takes a row).
  if (top == 0 && segments.back().end == cursor_end && cursor_end < size) {
    std::size_t finished = 0;
    for (const Segment& s : segments) finished += s.frame.rows.size() - 1;
    if (finished < wanted) {
      std::size_t end = cursor_end;
      for (std::size_t k = finished; k < wanted && end < size; ++k) end = line_start_after(index, end);
      segments.push_back(
          lay_out_enough(prompt, index, cursor_end, end, width, false, display_cursor, wanted - finished));
    }
  }

  read_escapes(index, segments.back().begin);
  if (!index.sequences.empty()) {
    apply_carried_colours(segments, cursor_segment, prompt, index, width, display_cursor);
  }

  // Each segment's last row is finished by the next one; the window is cut
  // as fit_to_height cuts the whole frame.
  std::size_t cursor_row = segments[cursor_segment].frame.cursor_row;
  std::size_t available = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const std::size_t finished = segments[k].frame.rows.size() - 1;
    if (k < cursor_segment) cursor_row += finished;
    available += finished;
  }
  if (segments.back().end == size) ++available;
  const std::size_t first = cursor_row + 1 > wanted ? cursor_row + 1 - wanted : 0;
  const std::size_t last = std::min(first + wanted, available);

  Frame out;
  out.rows.clear();
  out.rows.reserve(last - first);
  std::size_t offset = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    std::vector<std::string>& rows = segments[k].frame.rows;
    const std::size_t count = k + 1 < segments.size() ? rows.size() - 1 : rows.size();
    const std::size_t lo = std::max(first, offset);
    const std::size_t hi = std::min(last, offset + count);
    for (std::size_t g = lo; g < hi; ++g) out.rows.push_back(std::move(rows[g - offset]));
    offset += count;
  }
  out.cursor_row = cursor_row - first;
  out.cursor_col = segments[cursor_segment].frame.cursor_col;
  return out;
}

}  // namespace input

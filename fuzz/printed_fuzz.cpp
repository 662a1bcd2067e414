// Text printed above a block, in pieces, drawn as the run draws it (each
// piece taken, the rows kept within the window, the frame drawn below), the
// bytes fed to a model of a terminal. Checked after every piece: what reaches
// the terminal is text, SGR sequences, hyperlinks (OSC 8), CR, LF, BEL and the
// run's own cursor moves and erases, all UTF-8; the block stands where the
// run believes, its cursor too; the rows right above it are the live part as
// the run keeps it, laid out afresh, and as many as the run believes. At the
// end (a line feed closing the text): the text fed in pieces leaves the same
// rows as the text fed whole, and, without an escape in it, as the text
// with its dropped control bytes taken out and a "?" for each byte that is
// not UTF-8.
//
// The terminal joins a character to the cell before the cursor (or at it,
// past a row's end) when the two make one grapheme, as the run counts them.
//
// Input: width, height, block rows, cursor row (a byte each), then text;
// byte 0xF7 cuts the text into pieces, 0xF8-0xFE stand for longer tokens
// (a hyperlink, a title, a colour, a combining mark, a wide character, a
// thumb and a skin tone), 0xFF takes the next byte as it is.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/render/layout.h"
#include "input/render/printed.h"
#include "input/render/screen.h"
#include "input/text/text_units.h"

namespace {

using input::decode_utf8;
using input::DecodedChar;
using input::Frame;
using input::PrintedText;
using input::ScreenState;

struct Cell {
  std::string text;   // "" for a blank or the right half of a wide character
  std::size_t width = 1;
  bool right_half = false;
};

// A terminal of width x height with its scrollback. Parses what the run
// writes and aborts on anything printed text must not send.
class Terminal {
 public:
  Terminal(std::size_t width, std::size_t height) : width_(width), height_(height), lines_(height, blank_row()) {}

  void feed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) i = step(s, i);
  }

  std::size_t top() const { return lines_.size() - height_; }
  std::size_t cursor_line() const { return top() + y_; }  // index into lines()
  std::size_t cursor_x() const { return x_; }
  bool pending() const { return pending_; }

  // each line's text, trailing blanks dropped
  std::string line_text(std::size_t k) const {
    std::string out;
    for (const Cell& c : lines_[k]) {
      if (c.right_half) continue;
      out += c.text.empty() ? std::string(" ") : c.text;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::size_t lines() const { return lines_.size(); }

  std::vector<std::string> all_text() const {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < lines_.size(); ++k) out.push_back(line_text(k));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

 private:
  std::vector<Cell> blank_row() const { return std::vector<Cell>(width_, Cell{"", 1, false}); }
  std::vector<Cell>& row() { return lines_[top() + y_]; }

  void line_feed() {
    if (y_ + 1 < height_) {
      ++y_;
    } else {
      lines_.push_back(blank_row());
    }
  }

  void clear_cell(std::vector<Cell>& r, std::size_t x) {
    // a wide character half overwritten is gone whole
    if (r[x].right_half && x > 0) r[x - 1] = Cell{};
    if (!r[x].right_half && r[x].width == 2 && x + 1 < width_) r[x + 1] = Cell{};
    r[x] = Cell{};
  }

  void put(std::string_view ch, std::size_t w) {
    if (pending_) {
      x_ = 0;
      line_feed();
      pending_ = false;
    }
    if (x_ + w > width_) {
      for (std::size_t x = x_; x < width_; ++x) clear_cell(row(), x);
      x_ = 0;
      line_feed();
    }
    std::vector<Cell>& r = row();
    for (std::size_t k = 0; k < w; ++k) clear_cell(r, x_ + k);
    r[x_] = Cell{std::string(ch), w, false};
    if (w == 2) r[x_ + 1] = Cell{"", 1, true};
    last_ = x_;
    x_ += w;
    if (x_ >= width_) {
      x_ = width_ - 1;
      pending_ = true;
    }
  }

  // the cell a character joins: at the cursor past a row's end, else left of it
  bool joined(std::string_view ch) {
    std::size_t at = 0;
    if (pending_) {
      at = last_;
    } else if (x_ > 0) {
      at = x_ - 1;
      if (row()[at].right_half && at > 0) --at;
    } else {
      return false;
    }
    Cell& c = row()[at];
    if (c.text.empty()) return false;
    std::string both = c.text;
    both += ch;
    if (input::next_grapheme_boundary(both, 0) != both.size()) return false;
    const auto w = static_cast<std::size_t>(std::max(input::grapheme_width(both, 0, both.size()), 0));
    if (w <= c.width) {
      c.text = both;
      return true;
    }
    // the cluster grew wider: laid out again from its column, as the run counts it
    clear_cell(row(), at);
    x_ = at;
    pending_ = false;
    put(both, w);
    return true;
  }

  std::size_t csi(std::string_view s, std::size_t i) {
    std::size_t j = i + 2;
    std::size_t n = 0;
    bool any = false;
    std::string params;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == ':')) {
      params += s[j];
      if (s[j] >= '0' && s[j] <= '9') {
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(s[j] - '0'), 100000);
        any = true;
      }
      ++j;
    }
    FUZZ_CHECK(j < s.size());
    const char f = s[j];
    const bool one = params.find_first_of(";:") == std::string::npos;
    if (f == 'm') return j + 1;
    FUZZ_CHECK(one);
    const std::size_t count = any ? std::max<std::size_t>(n, 1) : 1;
    switch (f) {
      case 'A': y_ = y_ > count ? y_ - count : 0; break;
      case 'B': y_ = std::min(y_ + count, height_ - 1); break;
      case 'G': x_ = std::min(count, width_) - 1; break;
      case 'K':
        FUZZ_CHECK(!any || n == 0);
        for (std::size_t x = x_; x < width_; ++x) clear_cell(row(), x);
        break;
      case 'J':
        FUZZ_CHECK(!any || n == 0);
        for (std::size_t x = x_; x < width_; ++x) clear_cell(row(), x);
        for (std::size_t k = top() + y_ + 1; k < lines_.size(); ++k) lines_[k] = blank_row();
        break;
      default: FUZZ_CHECK(!"a CSI the run never writes");
    }
    pending_ = false;
    return j + 1;
  }

  std::size_t osc(std::string_view s, std::size_t i) {
    for (std::size_t j = i + 2; j < s.size(); ++j) {
      const auto b = static_cast<unsigned char>(s[j]);
      if (b == 0x07 || (b == 0x1b && j + 1 < s.size() && s[j + 1] == '\\')) {
        const std::string_view body = s.substr(i + 2, j - i - 2);
        FUZZ_CHECK(body.starts_with("8;"));  // hyperlinks only
        FUZZ_CHECK(input::first_invalid_utf8(body) == std::string_view::npos);
        return b == 0x07 ? j + 1 : j + 2;
      }
      // no control inside (CAN and SUB would end it early, the rest shown)
      FUZZ_CHECK(b >= 0x20 && b != 0x7f);
      FUZZ_CHECK(!(b == 0xc2 && j + 1 < s.size() && static_cast<unsigned char>(s[j + 1]) < 0xa0));
    }
    FUZZ_CHECK(!"an OSC string left open");
    return s.size();
  }

  std::size_t step(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) {
      FUZZ_CHECK(i + 1 < s.size());
      if (s[i + 1] == '[') return csi(s, i);
      if (s[i + 1] == ']') return osc(s, i);
      FUZZ_CHECK(!"an escape the run never writes");
    }
    if (b == '\r') {
      x_ = 0;
      pending_ = false;
      return i + 1;
    }
    if (b == '\n') {
      line_feed();
      pending_ = false;
      return i + 1;
    }
    if (b == '\a') return i + 1;
    FUZZ_CHECK(b >= 0x20 && b != 0x7f);
    const DecodedChar c = decode_utf8(s, i);
    FUZZ_CHECK(c.valid);                                       // only UTF-8 reaches the terminal
    FUZZ_CHECK(!(c.code_point >= 0x80 && c.code_point < 0xa0));  // no C1 control
    const std::string_view ch = s.substr(i, c.length);
    if (joined(ch)) return i + c.length;
    const int w = input::grapheme_width(ch, 0, ch.size());
    if (w > 0) put(ch, static_cast<std::size_t>(std::min(w, 2)));
    return i + c.length;
  }

  std::size_t width_;
  std::size_t height_;
  std::vector<std::vector<Cell>> lines_;
  std::size_t y_ = 0;
  std::size_t x_ = 0;
  bool pending_ = false;
  std::size_t last_ = 0;
};

struct Run {
  std::size_t width;
  std::size_t height;
  Frame frame;
  Terminal term;
  ScreenState screen;
  PrintedText printed;
  bool rows_left = false;  // keep_within left rows behind: whole and pieces may differ

  Run(std::size_t w, std::size_t h, const Frame& f) : width(w), height(h), frame(f), term(w, h) {
    screen.columns = w;
    screen.height = h;
  }

  // as the run draws a batch: the text, the rows kept within the window, the frame
  void print(std::string_view text, bool check) {
    const input::PrintedBytes bytes = input::take_printed(printed, text, screen);
    std::string out = bytes.bytes;
    if (!bytes.block_kept) {
      screen = ScreenState{};
      screen.columns = width;
      screen.height = height;
    }
    const std::size_t before = printed.live_rows;
    input::keep_within(printed, frame.rows.size(), height, width);
    rows_left = rows_left || printed.live_rows != before;
    out += input::render_frame(screen, frame);
    screen.rows = frame.rows;
    screen.rows_drawn = frame.rows.size();
    screen.cursor_row = frame.cursor_row;
    screen.cursor_col = frame.cursor_col;
    term.feed(out);
    if (check) check_screen();
  }

  void check_screen() const {
    // the block where the run believes, the cursor on its row and column
    const std::size_t cursor = term.cursor_line();
    FUZZ_CHECK(cursor >= term.top() + frame.cursor_row);
    const std::size_t block = cursor - frame.cursor_row;
    FUZZ_CHECK(block + frame.rows.size() <= term.lines());
    for (std::size_t k = 0; k < frame.rows.size(); ++k) FUZZ_CHECK(term.line_text(block + k) == frame.rows[k]);
    FUZZ_CHECK(term.cursor_x() == frame.cursor_col - 1);
    FUZZ_CHECK(!term.pending());
    // the live part right above it, as the run keeps it, laid out afresh
    Terminal fresh(width, height + printed.live_rows + 2);
    std::string live = printed.live_sgr;
    live += printed.live;
    fresh.feed(live);
    std::vector<std::string> rows = fresh.all_text();
    if (printed.live_rows == 0) return;
    FUZZ_CHECK(rows.size() <= printed.live_rows);
    FUZZ_CHECK(input::printed_rows(printed.live, width) == printed.live_rows);
    FUZZ_CHECK(block >= term.top() + printed.live_rows);
    rows.resize(printed.live_rows);
    for (std::size_t k = 0; k < printed.live_rows; ++k) {
      FUZZ_CHECK(term.line_text(block - printed.live_rows + k) == rows[k]);
    }
  }
};

std::string token(std::uint8_t b, fuzz::Reader& in) {
  switch (b) {
    case 0xF8: return "\x1b]8;;http://x\x1b\\";
    case 0xF9: return "\x1b]0;title";
    case 0xFA: return "\x1b[31m";
    case 0xFB: return "\xcc\x81";
    case 0xFC: return "\xe4\xb8\xad";
    case 0xFD: return "\xf0\x9f\x91\x8d";
    case 0xFE: return "\xf0\x9f\x8f\xbb";
    default: return std::string(1, static_cast<char>(in.byte()));
  }
}

bool dropped_control(unsigned char b) {
  return (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\a' && b != 0x1b) || b == 0x7f;
}

std::vector<std::string> print_all(std::size_t width, std::size_t height, const Frame& frame,
                                   const std::vector<std::string>& pieces, bool check, bool* rows_left) {
  Run run(width, height, frame);
  for (const std::string& piece : pieces) run.print(piece, check);
  run.print("\n", check);
  if (rows_left != nullptr) *rows_left = run.rows_left;
  return run.term.all_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t width = 2 + in.byte() % 79;
  const std::size_t height = 2 + in.byte() % 30;
  const std::size_t block_rows = 1 + in.byte() % std::min<std::size_t>(3, height - 1);
  Frame frame;
  frame.rows.clear();
  for (std::size_t k = 0; k < block_rows; ++k) frame.rows.push_back(k == 0 ? "> ab" : "  c");
  frame.cursor_row = in.byte() % block_rows;
  frame.cursor_col = frame.cursor_row == 0 ? 5 : 4;
  if (width < 5) {
    for (std::string& r : frame.rows) r = r == "> ab" ? ">" : "c";
    frame.cursor_col = 2;
  }

  std::vector<std::string> pieces(1);
  std::string whole;
  while (!in.empty()) {
    const std::uint8_t b = in.byte();
    if (b == 0xF7) {
      pieces.emplace_back();
      continue;
    }
    const std::string t = b >= 0xF8 ? token(b, in) : std::string(1, static_cast<char>(b));
    pieces.back() += t;
    whole += t;
  }
  if (whole.size() > 3000) return 0;  // a sequence cut longer than the run holds is dropped

  bool left_in_pieces = false;
  bool left_whole = false;
  const std::vector<std::string> by_pieces = print_all(width, height, frame, pieces, true, &left_in_pieces);
  const std::vector<std::string> at_once = print_all(width, height, frame, {whole}, true, &left_whole);
  if (!left_in_pieces && !left_whole) FUZZ_CHECK(by_pieces == at_once);

  if (whole.find('\x1b') == std::string::npos) {
    // what the text shows: each byte that is not UTF-8 a "?", the dropped
    // controls gone
    std::string bare;
    for (std::size_t i = 0; i < whole.size();) {
      const DecodedChar c = decode_utf8(whole, i);
      if (!c.valid) {
        bare += '?';
      } else if (!dropped_control(static_cast<unsigned char>(whole[i]))) {
        bare.append(whole, i, c.length);
      }
      i += c.length;
    }
    bool left_bare = false;
    const std::vector<std::string> shown = print_all(width, height, frame, {bare}, false, &left_bare);
    if (!left_whole && !left_bare) FUZZ_CHECK(shown == at_once);
  }
  return 0;
}

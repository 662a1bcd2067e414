// Layout of an arbitrary prompt and text with collapsed pastes, at
// widths 1 to 300: the display text is the text with the usable pastes
// replaced by their labels, the cursor's row exists and its column is within
// the width or just after it, no row is wider than the width (only a "?" may
// stand beyond it) nor holds a byte that is not UTF-8, the frame does not
// depend on anything but its inputs, the visible part laid out from the
// lines near the cursor alone is the
// whole frame cut to the height (also with what is kept from an earlier
// redraw, after an edit between the two, over the pastes the editor would
// keep: in order, apart, none empty), redrawing it over an earlier frame leaves
// the same screen as drawing it on an empty one, and of the text's control
// sequences only the tracked colours reach the rows, closed at every row end.
//
// Input: width (2 bytes), cursor (2), height (1), a second width and cut for
// the earlier frame (3), then prompt NUL text NUL and pastes of 3 bytes
// (start, length, label kind).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/document/document.h"
#include "input/document/paste_label.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/text/text_units.h"

namespace {

using input::CollapsedPaste;
using input::CollapsedPastes;
using input::Frame;

// The prompt and the text are laid out apart, but on screen a prompt that
// ends inside an escape sequence would run on into the text; the module's
// callers pass prompts that do not, so the fuzzer closes such a sequence.
std::string closed_prompt(std::string_view prompt) {
  std::string out(prompt);
  const std::size_t csi = out.rfind("\x1b[");
  if (csi == std::string::npos) return out;
  for (std::size_t j = csi + 2; j < out.size(); ++j) {
    const auto c = static_cast<unsigned char>(out[j]);
    if (c < 0x20 || c > 0x3F) return out;
  }
  out += 'm';
  return out;
}

CollapsedPastes make_pastes(fuzz::Reader& in, std::string_view text) {
  CollapsedPastes pastes;
  const std::size_t size = text.size();
  while (!in.empty() && pastes.size() < 8) {
    CollapsedPaste r;
    // one past the end and a length running past it must be skipped
    r.start = in.byte() % (size + 2);
    r.length = in.byte() % (size + 2);
    switch (in.byte() % 4) {
      case 0: r.label = input::loading_label; break;
      case 1:
        if (r.start < size) r.label = input::paste_label(text.substr(r.start, r.length));
        break;
      case 2: r.label = in.take(in.byte() % 16); break;
      default: break;
    }
    pastes.push_back(std::move(r));
  }
  return pastes;
}

// The pastes as the editor keeps them: in order, apart, none empty, inside
// the text (the others are for the layout alone to bear: it skips them)
CollapsedPastes editor_pastes(std::string_view text, const CollapsedPastes& pastes) {
  CollapsedPastes kept;
  std::size_t pos = 0;
  for (const CollapsedPaste& r : pastes) {
    if (r.length == 0 || r.start > text.size() || r.start < pos || r.length > text.size() - r.start) continue;
    kept.push_back(r);
    pos = r.end();
  }
  return kept;
}

// build_display_text written again from its rules
std::string expected_display(std::string_view text, const CollapsedPastes& pastes) {
  std::string out;
  std::size_t pos = 0;
  for (const CollapsedPaste& r : pastes) {
    if (r.start > text.size() || r.start < pos || r.length > text.size() - r.start) continue;
    out.append(text.substr(pos, r.start - pos));
    out.append(r.label);
    pos = r.start + r.length;
  }
  out.append(text.substr(pos));
  return out;
}

// Columns of a row, checking that nothing but a "?" reaches past the width and
// that the only control byte is the ESC of a CSI sequence. The row is cut
// into graphemes again, which can only join what the layout measured apart
// (a prompt's last bytes with the text's first, a "?" with what follows it),
// so the count is never more than the layout's.
std::size_t row_columns(std::string_view row, std::size_t width) {
  std::size_t col = 1;
  std::size_t i = 0;
  while (i < row.size()) {
    const auto b = static_cast<unsigned char>(row[i]);
    if (b == 0x1B) {
      // only whole sequences reach a row: parameters, then a final byte
      FUZZ_CHECK(i + 1 < row.size() && row[i + 1] == '[');
      i += 2;
      while (i < row.size()) {
        const auto c = static_cast<unsigned char>(row[i++]);
        if (c >= 0x40 && c <= 0x7E) break;
        FUZZ_CHECK(c >= 0x20 && c <= 0x3F);
      }
      continue;
    }
    FUZZ_CHECK(b >= 0x20);
    std::size_t h = input::next_grapheme_boundary(row, i);
    // a grapheme never runs into a following escape sequence
    const std::size_t esc = row.find('\x1b', i);
    if (esc != std::string_view::npos && esc < h) h = esc;
    FUZZ_CHECK(h > i);
    const auto w = static_cast<std::size_t>(input::grapheme_width(row, i, h));
    if (w > 0 && col + w - 1 > width) FUZZ_CHECK(row[i] == '?' && w == 1 && col > width);
    col += w;
    i = h;
  }
  return col - 1;
}

// The text is shown, never obeyed: with a prompt free of control bytes, the
// only sequences in the rows are colours of the tracked parameters, no C1
// control is written, and every row, the last included, ends with the
// colours off.
void check_shown_not_obeyed(const Frame& frame) {
  for (const std::string& row : frame.rows) {
    bool on = false;  // bold, dim or a foreground
    bool bold = false, dim = false, fg = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto b = static_cast<unsigned char>(row[i]);
      if (b == 0xC2 && i + 1 < row.size()) {
        const auto c = static_cast<unsigned char>(row[i + 1]);
        FUZZ_CHECK(c < 0x80 || c > 0x9F);
      }
      if (b != 0x1B) continue;
      FUZZ_CHECK(i + 1 < row.size() && row[i + 1] == '[');
      std::size_t j = i + 2;
      while (true) {
        std::size_t k = j;
        unsigned value = 0;
        while (k < row.size() && row[k] >= '0' && row[k] <= '9') value = value * 10 + unsigned(row[k++] - '0');
        FUZZ_CHECK(k > j && k < row.size());
        const bool kept = value == 0 || value == 1 || value == 2 || value == 22 || (value >= 30 && value <= 37) ||
                          value == 39 || (value >= 90 && value <= 97);
        FUZZ_CHECK(kept);
        if (value == 0) bold = dim = fg = false;
        else if (value == 1) bold = true;
        else if (value == 2) dim = true;
        else if (value == 22) bold = dim = false;
        else if (value == 39) fg = false;
        else fg = true;
        if (row[k] == 'm') {
          i = k;
          break;
        }
        FUZZ_CHECK(row[k] == ';');
        j = k + 1;
      }
    }
    on = bold || dim || fg;
    FUZZ_CHECK(!on);
  }
}

void check_frame(const Frame& frame, std::size_t width) {
  FUZZ_CHECK(!frame.rows.empty());
  FUZZ_CHECK(frame.cursor_row < frame.rows.size());
  for (const std::string& row : frame.rows) {
    row_columns(row, width);
    // a byte of no UTF-8 character may be a C1 control to a Latin-1 terminal
    FUZZ_CHECK(input::first_invalid_utf8(row) == std::string_view::npos);
  }
  // at most one column past the width, and past that only over "?" marks
  const std::string& row = frame.rows[frame.cursor_row];
  const auto marks = static_cast<std::size_t>(std::count(row.begin(), row.end(), '?'));
  FUZZ_CHECK(frame.cursor_col >= 1 && frame.cursor_col <= width + 1 + marks);
}

std::size_t expect_csi(std::string_view out, std::size_t p, std::size_t n, char final_byte) {
  const std::string want = "\x1b[" + std::to_string(n) + final_byte;
  FUZZ_CHECK(out.substr(p, want.size()) == want);
  return p + want.size();
}

// Plays the bytes of a redraw over the rows the terminal shows and checks
// that the block then holds exactly the new frame, with the cursor on it.
void check_redraw(const input::ScreenState& before, const Frame& frame) {
  const std::string out = input::render_frame(before, frame);
  std::vector<std::string> screen = before.rows;
  const std::size_t u = std::max(frame.rows.size(), before.rows_drawn);
  screen.resize(u);

  std::size_t p = 0;
  FUZZ_CHECK(out.substr(p, 1) == "\r");
  p += 1;
  if (before.cursor_row > 0) p = expect_csi(out, p, before.cursor_row, 'A');
  for (std::size_t k = 0; k < u; ++k) {
    const std::string_view now = k < frame.rows.size() ? std::string_view(frame.rows[k]) : std::string_view();
    // rows hold no CR or LF, so either of them here means the row was skipped
    if (p < out.size() && out[p] != '\r' && out[p] != '\n') {
      const std::string written = std::string(now) + "\x1b[K";
      FUZZ_CHECK(out.substr(p, written.size()) == written);
      p += written.size();
      screen[k] = now;
    }
    if (k + 1 < u) {
      FUZZ_CHECK(out.substr(p, 2) == "\n\r");
      p += 2;
    }
  }
  FUZZ_CHECK(out.substr(p, 1) == "\r");
  p += 1;
  if (u > 1) p = expect_csi(out, p, u - 1, 'A');
  if (frame.cursor_row > 0) p = expect_csi(out, p, frame.cursor_row, 'B');
  p = expect_csi(out, p, frame.cursor_col, 'G');
  FUZZ_CHECK(p == out.size());

  for (std::size_t k = 0; k < u; ++k) {
    FUZZ_CHECK(screen[k] == (k < frame.rows.size() ? frame.rows[k] : std::string()));
  }
}

void check_fit(const Frame& frame, const Frame& fitted, std::size_t height) {
  const std::size_t h = std::max<std::size_t>(height, 1);
  FUZZ_CHECK(fitted.rows.size() == std::min(h, frame.rows.size()));
  FUZZ_CHECK(fitted.cursor_row < fitted.rows.size());
  FUZZ_CHECK(fitted.cursor_col == frame.cursor_col);
  const std::size_t first = frame.cursor_row - fitted.cursor_row;
  for (std::size_t k = 0; k < fitted.rows.size(); ++k) FUZZ_CHECK(fitted.rows[k] == frame.rows[first + k]);
}

}  // namespace

// widths as the editor sees them in a UTF-8 terminal
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t width = 1 + in.u16() % 300;
  const std::size_t cursor_pick = in.u16();
  const std::size_t height = in.byte() % 40;
  const std::size_t earlier_width = 1 + in.byte() % 110;
  const std::size_t earlier_cut = in.u16();
  const std::string prompt = closed_prompt(in.until('\0'));
  const std::string text(in.until('\0'));
  const CollapsedPastes pastes = make_pastes(in, text);
  const std::size_t cursor = cursor_pick % (text.size() + 1);

  const input::DisplayText display = input::build_display_text(text, cursor, pastes);
  FUZZ_CHECK(display.text == expected_display(text, pastes));
  FUZZ_CHECK(display.cursor <= display.text.size());
  if (pastes.empty()) FUZZ_CHECK(display.cursor == cursor);

  const Frame frame = input::build_frame(prompt, display.text, display.cursor, width);
  check_frame(frame, width);
  if (prompt.find('\x1b') == std::string::npos && prompt.find('\xc2') == std::string::npos) {
    check_shown_not_obeyed(frame);
  }
  FUZZ_CHECK(input::build_frame(prompt, display.text, display.cursor, width) == frame);

  // an earlier frame of a shorter text at another width, then this one
  const std::string_view earlier_text = std::string_view(display.text).substr(0, earlier_cut % (display.text.size() + 1));
  const Frame earlier = input::fit_to_height(
      input::build_frame(prompt, earlier_text, earlier_text.size(), earlier_width), height);
  const Frame fitted = input::fit_to_height(frame, height);
  check_fit(frame, fitted, height);
  // the editor lays out only the lines that can reach the screen
  FUZZ_CHECK(input::build_visible_frame(prompt, text, cursor, pastes, width, height) == fitted);

  // Then as in a run: what the viewport keeps from one redraw to the next
  // (lines count as long from a few bytes on) must never show, also after the
  // text is edited and the cursor moves between the frames.
  // The pastes are kept as the editor keeps them: the edits move them by
  // those rules, and the kept state relies on them.
  input::ViewportCache cache;
  cache.long_line = 1 + earlier_width % 64;
  input::Document edited{text, earlier_cut % (text.size() + 1), editor_pastes(text, pastes)};
  const CollapsedPastes& edited_pastes = edited.pastes;
  const input::DisplayText kept_display = input::build_display_text(text, cursor, edited_pastes);
  FUZZ_CHECK(input::build_visible_frame(cache, prompt, text, cursor, edited_pastes, width, height) ==
             input::fit_to_height(input::build_frame(prompt, kept_display.text, kept_display.cursor, width), height));
  const std::size_t from = cursor_pick % (text.size() + 1);
  const std::string piece = text.substr(from, earlier_width % 9);
  // The changes the document recorded, noted with their extent (the rows
  // past them are found again) or from where the first one begins.
  const bool with_extent = (earlier_width & 64) != 0;
  auto note_changes = [&] {
    for (const input::TextChange& change : edited.changes) {
      if (with_extent) {
        input::note_edit(cache, change.at, change.removed_size(), change.inserted);
      } else {
        input::note_edit(cache, change.at);
      }
    }
    edited.changes.clear();
  };
  auto check_frames = [&] {
    for (const std::size_t at : {edited.cursor, cursor, edited.text.size(), std::size_t{0}}) {
      const std::size_t c = std::min(at, edited.text.size());
      const input::DisplayText d = input::build_display_text(edited.text, c, edited_pastes);
      const Frame want = input::fit_to_height(input::build_frame(prompt, d.text, d.cursor, width), height);
      FUZZ_CHECK(input::build_visible_frame(cache, prompt, edited.text, c, edited_pastes, width, height) == want);
    }
  };
  input::insert_at_cursor(edited, piece);
  note_changes();
  check_frames();
  // then a deletion that cuts no paste and a typed piece before it, both
  // between the same two frames
  const std::size_t a = earlier_cut % (edited.text.size() + 1);
  const std::size_t b = std::min(edited.text.size(), a + cursor_pick % 7);
  if (!input::first_overlap(edited, a, b)) {
    input::erase_range(edited, a, b);
    edited.cursor = a / 2;
    input::insert_at_cursor(edited, piece);
    note_changes();
    check_frames();
  }

  input::ScreenState before;
  before.rows = earlier.rows;
  before.rows_drawn = earlier.rows.size();
  before.cursor_row = earlier.cursor_row;
  check_redraw(before, fitted);
  check_redraw(input::ScreenState{}, fitted);
  return 0;
}

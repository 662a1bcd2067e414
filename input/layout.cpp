#include "input/layout.h"

#include <optional>

#include "input/text_units.h"

namespace input {

namespace {

constexpr std::string_view close_sequence = "\x1b[0m";

bool is_pictographic(std::uint32_t cp) {
  return (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x1F1E6 && cp <= 0x1F1FF);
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

// Cuts the last row back to the wrap point and opens a new row with the
// attributes that were in force there; returns where laying out resumes.
std::size_t word_wrap(Frame& frame, LayoutState& state, const WrapPoint& wrap, Attributes& attributes) {
  frame.rows.back().resize(wrap.row_length);
  new_row(frame, state, wrap.attributes);
  attributes = wrap.attributes;
  return wrap.resume;
}

}  // namespace

void apply_sgr(Attributes& attributes, std::string_view params) {
  for_each_sgr_value(params, [&](std::uint32_t value) { apply_sgr_value(attributes, value); });
}

DisplayText build_display_text(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes) {
  const std::size_t size = text.size();
  // Same skip rule as the copy below; the length test is written so that a
  // huge length cannot wrap around.
  auto usable = [size](const CollapsedPaste& r, std::size_t pos) {
    return r.start <= size && r.start >= pos && r.length <= size - r.start;
  };

  std::size_t capacity = size;
  std::size_t pos = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!usable(r, pos)) continue;
    capacity = capacity - r.length + r.label.size();
    pos = r.end();
  }

  DisplayText out;
  out.text.reserve(capacity);
  bool found = false;
  pos = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!usable(r, pos)) continue;
    if (r.start > pos) {
      if (!found && pos <= cursor && cursor < r.start) {
        out.cursor = cursor - pos + out.text.size();
        found = true;
      }
      out.text.append(text.substr(pos, r.start - pos));
    }
    if (!found && r.start <= cursor && cursor <= r.end()) {
      // a cursor inside or at the end of the range shows after the label
      out.cursor = cursor == r.start ? out.text.size() : out.text.size() + r.label.size();
      found = true;
    }
    out.text.append(r.label);
    pos = r.end();
  }
  if (size > pos) {
    if (!found && pos <= cursor && cursor < size) {
      out.cursor = cursor - pos + out.text.size();
      found = true;
    }
    out.text.append(text.substr(pos));
  }
  if (!found) out.cursor = out.text.size();
  return out;
}

Frame build_frame(std::string_view prompt, std::string_view display_text, std::size_t display_cursor,
                  std::size_t width) {
  Frame frame;
  LayoutState state{1, width};
  lay_out(frame, state, prompt, Source::Prompt, false, 0);
  if (display_cursor == 0) record_cursor(frame, state);
  lay_out(frame, state, display_text, Source::Text, true, display_cursor);
  // after the last grapheme, on the last row, even when that row is full
  if (display_cursor >= display_text.size()) record_cursor(frame, state);
  return frame;
}

void lay_out(Frame& frame, LayoutState& state, std::string_view text, Source source, bool track,
             std::size_t cursor) {
  const bool from_text = source == Source::Text;
  Attributes attributes;
  std::optional<WrapPoint> wrap;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (track && i == cursor) record_cursor(frame, state);
    const auto b = static_cast<unsigned char>(text[i]);

    // The prompt's control sequences are the program's own and reach the
    // terminal as they are; the text's only as the colours the layout tracks.
    const std::size_t j = from_text ? sgr_sequence_end(text, i) : control_sequence_end(text, i);
    if (j > i) {
      // a cursor inside the sequence shows where the sequence stands
      if (track && i < cursor && cursor < j) record_cursor(frame, state);
      const bool sgr = j > i + 2 && text[j - 1] == 'm';
      const std::string_view params = sgr ? text.substr(i + 2, j - 1 - (i + 2)) : std::string_view();
      if (from_text) {
        frame.rows.back().append(filtered_sgr(params));
      } else {
        frame.rows.back().append(text.substr(i, j - i));
      }
      if (sgr) apply_sgr(attributes, params);
      i = j;
      continue;
    }

    if (b == '\r' || b == '\n') {
      std::size_t next = i + 1;
      if (b == '\r' && next < size && text[next] == '\n') {
        // a cursor between CR and LF shows where one before the CR would
        if (track && cursor == next) record_cursor(frame, state);
        ++next;
      }
      new_row(frame, state, attributes);
      wrap.reset();
      i = next;
      continue;
    }

    if (b == '\t') {
      const std::size_t spaces = 4 - (state.col - 1) % 4;
      for (std::size_t k = 0; k < spaces; ++k) {
        if (state.col > state.width) {
          new_row(frame, state, attributes);
          wrap.reset();
        }
        frame.rows.back().push_back(' ');
        ++state.col;
      }
      ++i;
      continue;
    }

    // A C1 control of the text is shown like a control byte; the bytes after
    // it are laid out as text of their own.
    std::size_t mark_length = b < 0x20 ? 1 : 0;
    if (from_text && b >= 0x80) {
      const DecodedChar c = decode_utf8(text, i);
      if (is_c1_control(c)) mark_length = c.length;
    }
    if (mark_length > 0) {
      // Shown as a one-column "?", wrapped like any one-column grapheme: a
      // character written past the last column makes the terminal wrap on
      // its own, and the block would no longer match the rows we count.
      if (track && i < cursor && cursor < i + mark_length) record_cursor(frame, state);
      if (state.col > state.width) {
        if (wrap) {
          i = word_wrap(frame, state, *wrap, attributes);
          wrap.reset();
          continue;
        }
        new_row(frame, state, attributes);
      }
      frame.rows.back().push_back('?');
      ++state.col;
      i += mark_length;
      continue;
    }

    const std::size_t h = next_grapheme_boundary(text, i);
    // a cursor inside a grapheme shows at its start
    if (track && i < cursor && cursor < h) record_cursor(frame, state);
    const auto w = static_cast<std::size_t>(grapheme_width(text, i, h));
    if (w > 0 && state.col + w - 1 > state.width) {
      if (wrap) {
        i = word_wrap(frame, state, *wrap, attributes);
        wrap.reset();
        continue;
      }
      new_row(frame, state, attributes);
    }
    // after the wrap check, so a space that wrapped is the new row's wrap point
    if (b == ' ') wrap = WrapPoint{h, frame.rows.back().size(), attributes};
    std::string& row = frame.rows.back();
    if (has_pictographic(text, i, h)) {
      // terminals disagree on emoji widths; question marks keep the columns right
      if (w == 1) row.push_back('?');
      else if (w >= 2) row.append("??");
    } else {
      row.append(text.substr(i, h - i));
    }
    state.col += w;
    i = h;
  }
  // nothing the text turns on outlives it
  if (from_text && attributes.active()) frame.rows.back().append(close_sequence);
}

std::size_t sgr_sequence_end(std::string_view text, std::size_t esc) {
  if (esc + 1 >= text.size() || text[esc] != '\x1b' || text[esc + 1] != '[') return esc;
  for (std::size_t j = esc + 2; j < text.size(); ++j) {
    const char c = text[j];
    if (c == 'm') return j + 1;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return esc;
  }
  return esc;  // unfinished: shown
}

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

void record_cursor(Frame& frame, const LayoutState& state) {
  frame.cursor_row = frame.rows.size() - 1;
  frame.cursor_col = state.col;
}

void new_row(Frame& frame, LayoutState& state, const Attributes& attributes) {
  const bool active = attributes.active();
  if (active) frame.rows.back().append(close_sequence);
  frame.rows.emplace_back();
  state.col = 1;
  if (active) frame.rows.back() = make_sgr(attributes);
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

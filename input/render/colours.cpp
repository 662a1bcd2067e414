#include "input/render/colours.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace input {

namespace {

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

}  // namespace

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

// The colour sequences (SGR) the layout tracks and lets through: bold, dim
// and the 16 foregrounds; every other parameter is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace input {

// The colours the layout tracks (SGR bold, dim and the 16 foregrounds).
struct Attributes {
  bool bold = false;
  bool dim = false;
  std::int32_t fg = -1;
  bool active() const { return bold || dim || fg >= 0; }
  bool operator==(const Attributes&) const = default;
};

// the longest parameter list of a colour sequence of the text
inline constexpr std::size_t max_sgr_parameters = 32;

// the colours in force after the text's colour sequences in [from, to)
Attributes colours_after(Attributes attributes, std::string_view text, std::size_t from, std::size_t to);
// End of the colour sequence of the text (ESC [, at most max_sgr_parameters
// digits, ";" or ":", then "m") whose ESC is at esc; esc itself when none
// starts there
std::size_t sgr_sequence_end(std::string_view text, std::size_t esc);
// End of the prompt's control sequence whose ESC is at esc ("\x1b[",
// parameters and one final byte, or everything to the end when unfinished);
// esc itself when none starts there. A drawn row holds only such sequences.
std::size_t control_sequence_end(std::string_view text, std::size_t esc);
// applies the parameters of an SGR sequence (the bytes between "\x1b[" and "m")
void apply_sgr(Attributes& attributes, std::string_view params);
// the SGR sequence that re-establishes the attributes ("" when none is active)
std::string make_sgr(const Attributes& attributes);

// the sequence that reaches the terminal for an SGR of the text: only the
// parameters tracked, in their order; "" when none is left
std::string filtered_sgr(std::string_view params);
// what closes every colour at a line's end
inline constexpr std::string_view close_sequence = "\x1b[0m";

}  // namespace input

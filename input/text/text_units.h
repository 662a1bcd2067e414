// Code points, graphemes and terminal columns over unvalidated UTF-8. Pure:
// no allocation, no failure, on any bytes. A byte that belongs to no
// well-formed sequence (as Unicode defines it, so as Python decodes) is a
// unit of its own, one byte long and one column wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace input {

struct DecodedChar {
  std::uint32_t code_point = 0;  // 0 when invalid
  std::size_t length = 1;        // 1 when invalid
  bool valid = false;
};

// the length of the UTF-8 sequence a lead byte announces (2 to 4), 0 for
// any other byte (ASCII, a continuation byte, 0xF8-0xFF)
std::size_t utf8_sequence_length(unsigned char lead);
// the code point starting at pos; overlong forms, surrogates and values past
// U+10FFFF are invalid
DecodedChar decode_utf8(std::string_view text, std::size_t pos);
// whether `second` may follow `lead` in a well-formed sequence (the bytes
// after it need only be 0x80-0xBF); false for a byte that leads none
bool utf8_second_byte_fits(unsigned char lead, unsigned char second);
// end of the grapheme starting at pos (the size when pos is at or past the end)
std::size_t next_grapheme_boundary(std::string_view text, std::size_t pos);
// the last grapheme boundary before pos, as a walk from the start of the text
// finds it (0 when pos is 0); the walk starts at the nearest earlier position
// that surely begins a grapheme
std::size_t prev_grapheme_start(std::string_view text, std::size_t pos);
// columns of the grapheme [begin, end): the widest unit, per wcwidth
int grapheme_width(std::string_view text, std::size_t begin, std::size_t end);

// whole-text checks, for texts that come from outside: the offset of the
// first byte that belongs to no well-formed sequence, npos when none does
std::size_t first_invalid_utf8(std::string_view text);
// each maximal ill-formed part (a byte, or a sequence cut short) becomes
// U+FFFD, as Python's errors="replace" does; a valid text is left untouched
void replace_invalid_utf8(std::string& text);
inline constexpr std::string_view replacement_character = "\xef\xbf\xbd";

// Words are told by a grapheme's first byte: space, tab and newline are
// blank; anything else, non-ASCII included, belongs to a word.
inline bool is_blank(char b) { return b == ' ' || b == '\t' || b == '\n'; }

// membership tests behind the grapheme rules
bool is_extending(std::uint32_t cp);
bool is_regional_indicator(std::uint32_t cp);

// the code points that attach to the grapheme before them: sorted, disjoint,
// inclusive ranges
struct CodePointRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
std::span<const CodePointRange> extending_ranges();

}  // namespace input

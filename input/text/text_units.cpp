#include "input/text/text_units.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <string>

namespace input {

namespace {

// Marks of the scripts up to Tibetan, four blocks of combining marks, the
// variation selectors and the skin-tone modifiers. Spacing marks, Hangul jamo
// and later scripts are deliberately absent: this list is the behaviour.
constexpr std::array<CodePointRange, 105> extending_table{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x0819}, {0x081B, 0x0823},
    {0x0825, 0x0827}, {0x0829, 0x082D}, {0x08D3, 0x08E1}, {0x08E3, 0x0902}, {0x093A, 0x093A},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A51, 0x0A51}, {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC},
    {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01},
    {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56},
    {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C00, 0x0C00},
    {0x0C04, 0x0C04}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
    {0x0C62, 0x0C63}, {0x0C81, 0x0C81}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6},
    {0x0CCC, 0x0CCD}, {0x0CE2, 0x0CE3}, {0x0D00, 0x0D01}, {0x0D3B, 0x0D3C}, {0x0D41, 0x0D44},
    {0x0D4D, 0x0D4D}, {0x0D62, 0x0D63}, {0x0D81, 0x0D81}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},
    {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
    {0x0F8D, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
}};

constexpr std::uint32_t cr = 0x0D;
constexpr std::uint32_t lf = 0x0A;
constexpr std::uint32_t zero_width_joiner = 0x200D;

bool is_control(std::uint32_t cp) { return cp < 0x20 || cp == 0x7F; }
// A joiner binds neither these nor a C1 control: the layout draws those as
// marks of their own, which a grapheme holding one would copy raw.
bool joins(std::uint32_t cp) { return !is_control(cp) && !(cp >= 0x80 && cp <= 0x9F); }

// Whether the walk of graphemes from the start of the text stops at x, told
// from the bytes around x alone. A grapheme begun before x can reach x only
// through the code points it decodes, and these start at x whenever the byte
// at x is no continuation byte (an earlier sequence ends before it, an invalid
// byte is one unit). It then takes in the code point at x only as the LF of a
// CR LF, the second of a pair of regional indicators, an extending code point,
// a joiner, or the code point after a joiner, which is never a control (C0
// or C1). An invalid code point at x ends every grapheme before it. So x
// starts a grapheme unless one of those could apply; the test is cautious (a
// joiner before x counts even where it opened its own grapheme), which only
// moves the walk's start further back.
bool surely_starts_grapheme(std::string_view text, std::size_t x) {
  const auto b = static_cast<unsigned char>(text[x]);
  if ((b & 0xC0) == 0x80) return false;
  const DecodedChar c = decode_utf8(text, x);
  if (!c.valid) return true;
  const std::uint32_t cp = c.code_point;
  if (cp == lf) return text[x - 1] != '\r';
  if (!joins(cp)) return true;
  if (is_extending(cp) || cp == zero_width_joiner || is_regional_indicator(cp)) return false;
  // a joiner just before x
  constexpr std::size_t joiner_length = 3;
  if (x < joiner_length) return true;
  const DecodedChar before = decode_utf8(text, x - joiner_length);
  return !(before.valid && before.length == joiner_length && before.code_point == zero_width_joiner);
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::span<const CodePointRange> extending_ranges() { return extending_table; }

bool is_extending(std::uint32_t cp) {
  auto it = std::upper_bound(extending_table.begin(), extending_table.end(), cp,
                             [](std::uint32_t v, const CodePointRange& r) { return v < r.first; });
  return it != extending_table.begin() && cp <= std::prev(it)->last;
}

bool is_regional_indicator(std::uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

std::size_t utf8_sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool utf8_second_byte_fits(unsigned char lead, unsigned char second) {
  // narrower ranges after these leads keep out overlong forms, surrogates
  // and values past U+10FFFF
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return lead >= 0xC2 && lead <= 0xF3 && is_continuation(second);
  }
}

DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
  const DecodedChar invalid{};
  if (pos >= text.size()) return invalid;
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return {b, 1, true};
  const std::size_t length = utf8_sequence_length(b);
  if (length == 0 || length > text.size() - pos) return invalid;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (!utf8_second_byte_fits(b, second)) return invalid;
  // the lead's payload bits (5, 4 or 3), then six bits from each continuation byte
  std::uint32_t cp = ((b & (0x7Fu >> length)) << 6) | (second & 0x3F);
  for (std::size_t k = 2; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[pos + k]);
    if (!is_continuation(c)) return invalid;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, length, true};
}

std::size_t first_invalid_utf8(std::string_view text) {
  // Written out rather than decoded: a text of megabytes is checked whole.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      // ASCII eight bytes at a time once in a run of it
      for (std::uint64_t word; size - i >= 8; i += 8) {
        std::memcpy(&word, p + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
      continue;
    }
    const std::size_t length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (size - i < length || !utf8_second_byte_fits(b, p[i + 1])) return i;
    if (length >= 3 && !is_continuation(p[i + 2])) return i;
    if (length == 4 && !is_continuation(p[i + 3])) return i;
    i += length;
  }
  return std::string_view::npos;
}

void replace_invalid_utf8(std::string& text) {
  const std::size_t first = first_invalid_utf8(text);
  if (first == std::string_view::npos) return;
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, first);
  const std::size_t size = text.size();
  for (std::size_t i = first; i < size;) {
    const DecodedChar c = decode_utf8(text, i);
    if (c.valid) {
      out.append(text, i, c.length);
      i += c.length;
      continue;
    }
    // the part a well-formed sequence could still have begun with: a lead,
    // a second byte that fits it and continuation bytes, short of a whole one
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t part = 1;
    if (i + 1 < size && utf8_second_byte_fits(lead, static_cast<unsigned char>(text[i + 1]))) {
      const std::size_t length = utf8_sequence_length(lead);
      part = 2;
      while (part < length && i + part < size && is_continuation(static_cast<unsigned char>(text[i + part]))) ++part;
    }
    out.append(replacement_character);
    i += part;
  }
  text = std::move(out);
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  const DecodedChar first = decode_utf8(text, pos);
  if (!first.valid) return pos + 1;
  std::size_t p = pos + first.length;
  if (p >= text.size()) return p;

  // CR LF and a pair of regional indicators are whole: nothing attaches.
  if (first.code_point == cr) {
    const DecodedChar next = decode_utf8(text, p);
    if (next.valid && next.code_point == lf) return p + 1;
  } else if (is_regional_indicator(first.code_point)) {
    const DecodedChar next = decode_utf8(text, p);
    if (next.valid && is_regional_indicator(next.code_point)) return p + next.length;
  }

  while (p < text.size()) {
    const DecodedChar c = decode_utf8(text, p);
    if (!c.valid) return p;
    if (is_extending(c.code_point)) {
      p += c.length;
    } else if (c.code_point == zero_width_joiner) {
      p += c.length;
      if (p >= text.size()) return p;
      const DecodedChar joined = decode_utf8(text, p);
      // A joiner never swallows a line break or another control: the layout
      // would copy it raw into a row and the line functions would disagree.
      if (!joined.valid || !joins(joined.code_point)) return p;
      p += joined.length;
    } else {
      return p;
    }
  }
  return p;
}

std::size_t prev_grapheme_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  // Past the end every position is a stop of the walk.
  if (pos > text.size()) return pos - 1;
  std::size_t i = pos - 1;
  while (i > 0 && !surely_starts_grapheme(text, i)) --i;
  while (true) {
    const std::size_t n = next_grapheme_boundary(text, i);
    // Past the end the walk would stand still; step by one byte instead.
    const std::size_t step = n > i ? n : i + 1;
    if (step >= pos) return i;
    i = step;
  }
}

int grapheme_width(std::string_view text, std::size_t begin, std::size_t end) {
  // Decode only inside the range: a sequence cut by `end` counts as invalid bytes.
  const std::string_view range = text.substr(0, std::min(end, text.size()));
  int widest = 0;
  std::size_t p = begin;
  while (p < range.size()) {
    const DecodedChar c = decode_utf8(range, p);
    int w = 1;
    if (c.valid) {
      if (is_control(c.code_point)) {
        w = 0;
      } else {
        w = ::wcwidth(static_cast<wchar_t>(c.code_point));
        if (w < 0) w = 1;
      }
    }
    widest = std::max(widest, w);
    p += c.length;
  }
  return widest;
}

}  // namespace input

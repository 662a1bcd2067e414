/*
 * Checks how a prompt and an edited text become terminal rows with a place for the cursor, and how
 * collapsed pastes are swapped for labels before that. The larger tables hold LayoutCase entries
 * that go through check, which calls build_frame and compares rows and cursor; further tests sweep
 * widths, cursor offsets or row starts and check rules instead of exact rows. The display text
 * tests use build_display_text, whose text and cursor can go straight into build_frame. Two
 * process-wide settings are shared: the LC_CTYPE locale, set before the tests run, and the
 * pictograph kinds set by show_pictographs, which the tables expect to be none.
 */
#include "input/render/display_text.h"
#include "input/render/layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "input/render/screen.h"
#include "input/text/text_units.h"

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// Stands for the end of the case's own text, so that a table entry need not count its bytes; check
// turns it into text.size() before the layout sees it.
constexpr std::size_t at_end = std::numeric_limits<std::size_t>::max();

// One input for build_frame and the frame it must give. The name, prompt and text are views, so a
// string built at run time has to outlive the table, while rows own their strings. The cursor
// counts bytes; width and col count columns. row starts at 0 but col at 1: "> hello world" is 13
// columns wide, so the cursor after it is at row 0, col 14.
struct LayoutCase {
  std::string_view name;
  std::string_view prompt;
  std::string_view text;
  std::size_t cursor;  // at_end: after the last byte
  std::size_t width;
  std::vector<std::string> rows;
  std::size_t row;
  std::size_t col;
};

// Lays out one case and compares the whole frame. The EXPECT macros let the run go on after a
// mismatch, so one bad case does not hide those after it, and the name tells which one failed.
void check(const LayoutCase& c) {
  const std::size_t cursor = c.cursor == at_end ? c.text.size() : c.cursor;
  const Frame frame = build_frame(c.prompt, c.text, cursor, c.width);
  EXPECT_EQ(frame.rows, c.rows) << c.name;
  EXPECT_EQ(frame.cursor_row, c.row) << c.name;
  EXPECT_EQ(frame.cursor_col, c.col) << c.name;
  // Does not depend on the expected values: the cursor's row must exist even if a case states its
  // row wrongly.
  EXPECT_LT(frame.cursor_row, frame.rows.size()) << c.name;
}

// A word that does not fit moves down from the last space in the text, and that space is in
// neither row. Spaces of the prompt are no such points: the 36-character word keeps its first
// eight letters beside "> " and is then cut at the width.
TEST(Layout, Wrapping) {
  // At a cut without a space, the offset between the rows belongs to the upper one: in "aaaaaaaab"
  // offset 8 is at row 0, col 11, one past the width, and only offset 9 is on row 1. After a wrap
  // space it is the reverse: offset 4 of "abc defghij" starts row 1. A space that falls past a
  // full row moves down and can be the wrap point there, which leaves the empty row between ">
  // abcdefgh" and "ijklmnopqr".
  const LayoutCase cases[] = {
      {"fits at 80", "> ", "hello world", at_end, 80, {"> hello world"}, 0, 14},
      {"word wrap drops the space", "> ", "hello world foo bar", at_end, 10, {"> hello", "world foo", "bar"}, 2, 4},
      {"cursor moves with re-laid text", "> ", "hello world foo bar", 6, 10, {"> hello", "world foo", "bar"}, 1, 1},
      {"cursor before a grapheme wrap", "> ", "aaaaaaaab", 8, 10, {"> aaaaaaaa", "b"}, 0, 11},
      {"cursor after a grapheme wrap", "> ", "aaaaaaaab", at_end, 10, {"> aaaaaaaa", "b"}, 1, 2},
      {"cursor at the wrap space", "> ", "abc defghij", 3, 10, {"> abc", "defghij"}, 0, 6},
      {"cursor after the wrap space", "> ", "abc defghij", 4, 10, {"> abc", "defghij"}, 1, 1},
      {"a wrapped space is the next row's wrap point", "> ", "abcdefgh ijklmnopqrstu", at_end, 10,
       {"> abcdefgh", "", "ijklmnopqr", "stu"}, 3, 4},
      {"only the last space wraps", "> ", "ab  cd  efghijkl", at_end, 10, {"> ab  cd ", "efghijkl"}, 1, 9},
      {"a long word wraps by grapheme", "> ", "abcdefghijklmnopqrstuvwxyz0123456789", at_end, 10,
       {"> abcdefgh", "ijklmnopqr", "stuvwxyz01", "23456789"}, 3, 9},
      {"a full last row keeps the cursor on it", "> ", "aaaaaaaa", at_end, 10, {"> aaaaaaaa"}, 0, 11},
      {"cursor at 0 after the prompt", "> ", "abc", 0, 10, {"> abc"}, 0, 3},
      {"a prompt that wraps", "abcdefghijkl", "xy", at_end, 10, {"abcdefghij", "klxy"}, 1, 5},
      {"empty prompt and text", "", "", 0, 10, {""}, 0, 1},
  };
  for (const auto& c : cases) check(c);
}

// Tab stops count from the row's start, prompt included: "> x" ends at column 3, so the tab adds
// one space up to 4, and after y, at 5, three more up to 8. The number of spaces is settled before
// they are split over rows: "> abcdefg" ends at 9 and the stop is 12, so one space closes row 0
// and two open row 1.
TEST(Layout, TabsAndLineBreaks) {
  // As CR LF is one break, offset 3 in "ab\r\ncd" shows at the same place as offset 2, row 0, col
  // 5. A break must also forget the spaces before it, or the long word after "a b" would wrap back
  // to a space on a finished row.
  const LayoutCase cases[] = {
      {"tab stops every 4 columns", "> ", "x\ty\tz", at_end, 80, {"> x y   z"}, 0, 10},
      {"a tab at the row end continues on the next row", "> ", "abcdefg\tb", at_end, 10,
       {"> abcdefg ", "  b"}, 1, 4},
      {"a tab past a full row", "> ", "aaaaaaaa\tb", at_end, 10, {"> aaaaaaaa", "  b"}, 1, 4},
      {"tab spaces are no wrap points", "> ", "ab\tcdefghi", at_end, 10, {"> ab    cd", "efghi"}, 1, 6},
      {"CR LF, CR and LF each break once", "> ", "a\r\nb\rc\nd", at_end, 80, {"> a", "b", "c", "d"}, 3, 2},
      {"a break clears the wrap point", "> ", "a b\ncdefghijklmn", at_end, 10, {"> a b", "cdefghijkl", "mn"}, 2, 3},
      {"empty lines", "", "\n\n", at_end, 10, {"", "", ""}, 2, 1},
      {"cursor before a CR", "> ", "ab\r\ncd", 2, 10, {"> ab", "cd"}, 0, 5},
      {"cursor between CR and LF shows where the CR is", "> ", "ab\r\ncd", 3, 10, {"> ab", "cd"}, 0, 5},
      {"cursor after CR LF", "> ", "ab\r\ncd", 4, 10, {"> ab", "cd"}, 1, 1},
      {"cursor between CR and LF at the end", "> ", "ab\r\n", 3, 10, {"> ab", ""}, 0, 5},
  };
  for (const auto& c : cases) check(c);
}

// A sequence in the text is written as a sequence only if it is a complete SGR one. Otherwise its
// ESC becomes "?" and the bytes after it are laid out as plain text, so "a\x1b[2Jb" takes six
// columns after the prompt and the cursor ends at col 9. The prompt is treated differently: its
// private modes are written as they stand.
TEST(Layout, ControlBytesAndEscapes) {
  // A cursor inside a complete colour sequence has no column of its own: offset 4 in
  // "ab\x1b[31mcd" shows at col 5, right after ab. If the sequence never ends, its bytes are
  // visible and count, so offset 4 in "ab\x1b[1" is past the mark and the bracket, at col 7. A C1
  // control is two bytes but one mark, and an offset on its second byte shows on that mark.
  const LayoutCase cases[] = {
      {"control bytes and stray escapes", "> ",
       "\x01\x1b"
       "x\x1b",
       at_end, 10, {"> ??x?"}, 0, 7},
      {"DEL is copied and takes no column", "> ", "a\x7f" "b", at_end, 10, {"> a\x7f" "b"}, 0, 5},
      {"a control byte past the width wraps", "> ", "aaaaaaaa\x01", at_end, 10, {"> aaaaaaaa", "?"}, 1, 2},
      {"a stray escape past the width wraps", "> ", "aaaaaaaa\x1b", at_end, 10, {"> aaaaaaaa", "?"}, 1, 2},
      {"a control byte past the width wraps the word", "> ", "aaa aaaa\x02", at_end, 10, {"> aaa", "aaaa?"}, 1, 6},
      {"a CSI other than SGR is shown", "> ", "a\x1b[2Jb", at_end, 10, {"> a?[2Jb"}, 0, 9},
      {"ESC [ at the end", "> ", "ab\x1b[", at_end, 10, {"> ab?["}, 0, 7},
      {"ESC [ 1 2 at the end", "> ", "ab\x1b[12", at_end, 10, {"> ab?[12"}, 0, 9},
      {"private modes are shown", "> ", "\x1b[?25l\x1b[?1049h", at_end, 30, {"> ?[?25l?[?1049h"}, 0, 17},
      {"a private sequence ending in m is no colour", "> ", "\x1b[>4;2m", at_end, 10, {"> ?[>4;2m"}, 0, 10},
      {"a colour sequence of dropped parameters is not written", "> ", "a\x1b[41;4;7mb", at_end, 10, {"> ab"}, 0,
       5},
      {"C1 controls are marks", "> ", "a\xc2\x9b" "31mb\xc2\x85", at_end, 10, {"> a?31mb?"}, 0, 10},
      {"a C1 control after a joiner is a mark of its own", "> ", "a\xe2\x80\x8d\xc2\x85" "b", at_end, 10,
       {"> a\xe2\x80\x8d?b"}, 0, 6},
      {"cursor on a C1 control's second byte", "> ", "a\xc2\x85" "b", 2, 10, {"> a?b"}, 0, 4},
      {"the prompt's sequences are its own", "\x1b[?25l\x1b[1m> \x1b[0m", "\x1b[?25lx", at_end, 20,
       {"\x1b[?25l\x1b[1m> \x1b[0m?[?25lx"}, 0, 10},
      {"CSI does not count towards the width", "", "\x1b[31mabcdefghij\x1b[0m", at_end, 10,
       {"\x1b[31mabcdefghij\x1b[0m"}, 0, 11},
      {"cursor inside CSI shows where it stands", "> ", "ab\x1b[31mcd", 4, 10, {"> ab\x1b[31mcd\x1b[0m"}, 0, 5},
      {"cursor inside an unfinished CSI", "> ", "ab\x1b[1", 4, 10, {"> ab?[1"}, 0, 7},
      {"a CSI broken by a line break shows its ESC as a mark", "> ", "a\x1b[1\nb", at_end, 10, {"> a?[1", "b"}, 1, 2},
      {"a CSI broken by another ESC", "> ", "\x1b[1\x1b[31mx", at_end, 10, {"> ?[1\x1b[31mx\x1b[0m"}, 0, 7},
      {"cursor inside a grapheme shows at its start", "> ", "xe\xcc\x81y", 2, 10, {"> xe\xcc\x81y"}, 0, 4},
  };
  for (const auto& c : cases) check(c);
}

// A byte of no well-formed UTF-8 sequence is never written: a terminal that
// reads it as Latin-1 takes 0x80-0x9F for C1 controls (0x9B is CSI).
TEST(Layout, BytesNotUtf8AreMarks) {
  const LayoutCase cases[] = {
      {"the 8-bit CSI", "> ", "A\x9b" "2JB", at_end, 10, {"> A?2JB"}, 0, 8},
      {"stray bytes, one column each", "> ", "a\xff\x80" "b", at_end, 10, {"> a??b"}, 0, 7},
      {"Latin-1", "> ", "caf\xe9!", at_end, 10, {"> caf?!"}, 0, 8},
      {"a character cut short by the end", "> ", "ab\xe2\x82", at_end, 10, {"> ab??"}, 0, 7},
      {"overlong ESC", "> ", "\xc0\x9b[2J", at_end, 10, {"> ??[2J"}, 0, 8},
      {"surrogate", "> ", "\xed\xa0\x80", at_end, 10, {"> ???"}, 0, 6},
      {"past U+10FFFF", "", "\xf4\x90\x80\x80", at_end, 10, {"????"}, 0, 5},
      {"a mark ends the grapheme before it", "> ", "e\xcc\x81\x9b", at_end, 10, {"> e\xcc\x81?"}, 0, 5},
      {"marks wrap as one-column graphemes", "> ", "aaaaaaa\x80\x80", at_end, 10, {"> aaaaaaa?", "?"}, 1, 2},
      {"cursor on a stray byte", "> ", "a\x80" "b", 1, 10, {"> a?b"}, 0, 4},
      {"in the prompt too", "\xe9> ", "x", at_end, 10, {"?> x"}, 0, 5},
  };
  for (const auto& c : cases) check(c);
}

// Each row stands alone in its colours: one that ends with attributes on is closed with a reset,
// and the next opens them again, even if it is empty.
TEST(Layout, Colours) {
  // A word wrap goes back to the space, and the attributes must go back with it. In "ab
  // \x1b[31mcdefghijk" red is set after the space, so row 0 is a plain "ab" without a close and
  // the sequence is written on row 1 alone. Keeping the later state would close a row that never
  // had a colour.
  const LayoutCase cases[] = {
      {"bold red carried over wrapped rows", "", "\x1b[1;31mabcdefghijklmnopqrstuvwxyz", at_end, 10,
       {"\x1b[1;31mabcdefghij\x1b[0m", "\x1b[1;31mklmnopqrst\x1b[0m", "\x1b[1;31muvwxyz\x1b[0m"}, 2, 7},
      {"bold carried over a line break", "", "\x1b[1mabc\ndef", at_end, 10,
       {"\x1b[1mabc\x1b[0m", "\x1b[1mdef\x1b[0m"}, 1, 4},
      {"word wrap re-opens the space's attributes", "", "\x1b[1mab cdefghijk", at_end, 10,
       {"\x1b[1mab\x1b[0m", "\x1b[1mcdefghijk\x1b[0m"}, 1, 10},
      {"colour set after the wrap space is laid out again", "", "ab \x1b[31mcdefghijk", at_end, 10,
       {"ab", "\x1b[31mcdefghijk\x1b[0m"}, 1, 10},
      {"tab spaces on a new row keep the colour", "", "\x1b[2mabcdefgh\tb", at_end, 10,
       {"\x1b[2mabcdefgh  \x1b[0m", "\x1b[2m  b\x1b[0m"}, 1, 4},
      {"closed at the end after an empty last row", "", "\x1b[1mab\n", at_end, 10,
       {"\x1b[1mab\x1b[0m", "\x1b[1m\x1b[0m"}, 1, 1},
  };
  for (const auto& c : cases) check(c);
}

// "<prefix>abcdefghijkl" at width 10: the first row shows what of the prefix
// is written, the second what is re-opened.
TEST(Layout, SgrParametersKeptAndReopened) {
  // written keeps the order of the text, while reopened is built from the attributes in force, as
  // bold, dim, colour: "1;31;2;4" is written as "1;31;2" and opened again as "1;2;31". The
  // arguments of 38 and 48 are consumed with them. A bare "\x1b[m" resets, but the empty
  // parameters of "\x1b[;m" are dropped and bold stays. Large numbers must not wrap round:
  // 4294967297 is 2^32 + 1, which cut to 32 bits would read as 1, bold.
  const struct {
    std::string_view prefix;
    std::string_view written;
    std::string_view reopened;
  } cases[] = {
      {"\x1b[1;0;33m", "\x1b[1;0;33m", "\x1b[33m"},
      {"\x1b[1;2m\x1b[22m", "\x1b[1;2m\x1b[22m", ""},
      {"\x1b[38;5;200m", "", ""},
      {"\x1b[38;5;1m", "", ""},  // a colour index, not bold
      {"\x1b[38;2;1;2;3;1m", "\x1b[1m", "\x1b[1m"},
      {"\x1b[48;5;2;31m", "\x1b[31m", "\x1b[31m"},
      {"\x1b[01;032m", "\x1b[1;32m", "\x1b[1;32m"},
      {"\x1b[1;31;2;4m", "\x1b[1;31;2m", "\x1b[1;2;31m"},
      {"\x1b[1m\x1b[m", "\x1b[1m\x1b[0m", ""},
      {"\x1b[1m\x1b[;m", "\x1b[1m", "\x1b[1m"},
      {"\x1b[1:2m", "\x1b[1m", "\x1b[1m"},
      {"\x1b[4:3m", "", ""},
      {"\x1b[2;94m", "\x1b[2;94m", "\x1b[2;94m"},
      {"\x1b[31m\x1b[39m", "\x1b[31m\x1b[39m", ""},
      {"\x1b[90;1;2m", "\x1b[90;1;2m", "\x1b[1;2;90m"},
      {"\x1b[41;7;8;5;3m", "", ""},
      {"\x1b[99999999999999999999;1m", "\x1b[1m", "\x1b[1m"},
      {"\x1b[4294967297m", "", ""},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.prefix) + "abcdefghijkl";
    const Frame frame = build_frame("", text, text.size(), 10);
    // The attributes do not change after the prefix, so if row 1 opens nothing, nothing was on at
    // the end of row 0 either, and neither row has a close.
    const std::string close = c.reopened.empty() ? "" : "\x1b[0m";
    const std::vector<std::string> want = {std::string(c.written) + "abcdefghij" + close,
                                           std::string(c.reopened) + "kl" + close};
    // Without its first ESC the prefix starts as readable text in the failure message.
    EXPECT_EQ(frame.rows, want) << c.prefix.substr(1);
  }
}

TEST(Layout, MakeSgr) {
  const struct {
    // Holds bold, dim and the SGR colour number, with -1 for no colour. With none of them set the
    // result is empty, not a reset.
    Attributes in;
    std::string_view want;
  } cases[] = {
      {{false, false, -1}, ""},  {{true, false, -1}, "\x1b[1m"},  {{false, true, -1}, "\x1b[2m"},
      {{true, true, -1}, "\x1b[1;2m"}, {{false, false, 31}, "\x1b[31m"}, {{true, false, 94}, "\x1b[1;94m"},
      {{true, true, 33}, "\x1b[1;2;33m"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_sgr(c.in), c.want);
}

TEST(Layout, WideAndPictographicGraphemes) {
  // In another locale wcwidth may not know these characters, so the test stops here instead of
  // reporting wrong widths.
  ASSERT_TRUE(utf8_locale);
  // a flag is as wide as the system says a regional indicator is
  const int flag_width = std::max(1, wcwidth(0x1F1EB));
  const std::string flag_marks(flag_width >= 2 ? 2 : 1, '?');
  // The sum in the first case starts with 1 because columns do; the emoji then adds 2 but the
  // heart only 1, even with its variation selector. A wide grapheme after nine columns leaves the
  // tenth empty rather than being cut. For the cursor inside a run, row 1 starts at byte 10, so
  // offset 13 is at col 13 - 10 + 1 = 4.
  const LayoutCase cases[] = {
      {"cafe and CJK copied, emoji as question marks", "",
       "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
       at_end, 80,
       {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ?? ? " + flag_marks}, 0,
       static_cast<std::size_t>(1 + 4 + 1 + 4 + 1 + 2 + 1 + 1 + 1 + flag_width)},
      {"a wide grapheme is never split", "> ", "aaaaaaa\xe4\xb8\xad", at_end, 10, {"> aaaaaaa", "\xe4\xb8\xad"}, 1, 3},
      {"an emoji at the last column wraps whole", "> ", "aaaaaaa\xf0\x9f\x98\x80", at_end, 10, {"> aaaaaaa", "??"}, 1, 3},
      {"a wide grapheme that ends at the width stays", "> ", "aaaaaa\xe4\xb8\xad", at_end, 10,
       {"> aaaaaa\xe4\xb8\xad"}, 0, 11},
      {"cursor inside a CJK character", "> ", "\xe4\xb8\xad" "b", 1, 10, {"> \xe4\xb8\xad" "b"}, 0, 3},
      // Runs of plain ASCII are laid out at once up to a byte that is not
      // one: the letter before a combining mark goes with it.
      {"a mark joins the letter that ends a run at the width", "> ", "abcdefge\xcc\x81x", at_end, 10,
       {"> abcdefge\xcc\x81", "x"}, 1, 2},
      {"a mark after a letter past the width goes with it", "> ", "abcdefghe\xcc\x81", at_end, 10,
       {"> abcdefgh", "e\xcc\x81"}, 1, 2},
      {"cursor inside a run", "", "abcdefghijklmnopqrstuvwxyz", 13, 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}, 1, 4},
      {"a run's last space is the wrap point", "", "ab cd ef ghijk", at_end, 10, {"ab cd ef", "ghijk"}, 1, 6},
      {"a space at the last column", "", "abcdefghi jk", at_end, 10, {"abcdefghi", "jk"}, 1, 3},
  };
  for (const auto& c : cases) check(c);
}

// A window can be as narrow as one column: rows are laid out at its width,
// else the terminal would wrap each longer row again and show it twice. A
// grapheme wider than the whole row is one "?".
TEST(Layout, NarrowWindows) {
  ASSERT_TRUE(utf8_locale);
  const std::string text = "a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c";  // a, CJK, b, emoji, c
  const std::string cjk = "\xe4\xb8\xad";
  const std::string two_cjk = cjk + cjk;  // named: the cases hold views of their texts
  // At 4 columns the rows are those of 3: "> a" takes 3 and the CJK character needs 2, then that
  // character and b take 3 and the emoji needs 2. At 9 all of it just fits, 2 + 1 + 2 + 1 + 2 + 1,
  // and the cursor is at col 10. At 1 column the prompt's space keeps a row of its own.
  const LayoutCase cases[] = {
      {"1 column", "> ", text, at_end, 1, {">", " ", "a", "?", "b", "?", "c"}, 6, 2},
      {"2 columns", "> ", text, at_end, 2, {"> ", "a", cjk, "b", "??", "c"}, 5, 2},
      {"3 columns", "> ", text, at_end, 3, {"> a", cjk + "b", "??c"}, 2, 4},
      {"4 columns", "> ", text, at_end, 4, {"> a", cjk + "b", "??c"}, 2, 4},
      {"5 columns", "> ", text, at_end, 5, {"> a" + cjk, "b??c"}, 1, 5},
      {"9 columns", "> ", text, at_end, 9, {"> " + text.substr(0, 4) + "b??c"}, 0, 10},
      {"cursor before a squeezed grapheme", "", two_cjk, 3, 1, {"?", "?"}, 0, 2},
      {"cursor after it", "", two_cjk, 6, 1, {"?", "?"}, 1, 2},
      {"a mark joins its letter in one column", "", "e\xcc\x81" "e\xcc\x81", at_end, 1,
       {"e\xcc\x81", "e\xcc\x81"}, 1, 2},
      {"a word wrap at 3 columns", "", "ab cd efg", at_end, 3, {"ab", "cd", "efg"}, 2, 4},
      {"a tab at 3 columns", "", "a\tb", at_end, 3, {"a  ", " b"}, 1, 3},
      {"a colour over one-column rows", "", "\x1b[1mab", at_end, 1,
       {"\x1b[1ma\x1b[0m", "\x1b[1mb\x1b[0m"}, 1, 2},
      {"a prompt wider than the window", "you> ", "x", at_end, 4, {"you>", " x"}, 1, 3},
  };
  for (const auto& c : cases) check(c);
}

// At every width from 1 to 9 no row is wider than the window, the cursor is
// at most one column past it, and nothing but UTF-8 reaches a row.
TEST(Layout, NarrowRowsFitTheWindow) {
  ASSERT_TRUE(utf8_locale);
  const std::string texts[] = {
      "hello world, \xe4\xb8\xad\xe6\x96\x87 and \xf0\x9f\x98\x80 e\xcc\x81 x\ty\tz",
      "\x1b[1;31mred \xe4\xb8\xad\x1b[0m\x01\x1b[2J\xc2\x9b\x9b\xe9 end\r\nnext line",
      "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xe2\x9d\xa4\xef\xb8\x8f",
      "  leading spaces and  two  spaces   ",
  };
  for (std::size_t width = 1; width <= 9; ++width) {
    for (const std::string& text : texts) {
      // Goes through each byte offset, also those inside a character or an escape sequence, up to
      // the one after the last byte.
      for (std::size_t cursor = 0; cursor <= text.size(); ++cursor) {
        const Frame frame = build_frame("> ", text, cursor, width);
        for (const std::string& row : frame.rows) {
          ASSERT_LE(row_columns(row), width) << testing::PrintToString(row) << " at " << width;
          ASSERT_EQ(first_invalid_utf8(row), std::string_view::npos) << testing::PrintToString(row);
        }
        ASSERT_LT(frame.cursor_row, frame.rows.size());
        // The extra column is for a cursor after a full row, which stays on that row: at width 1,
        // after a single letter, it is at col 2.
        ASSERT_LE(frame.cursor_col, width + 1) << testing::PrintToString(text) << " cursor " << cursor;
      }
    }
  }
}

// The layout takes a printable ASCII byte before another ASCII byte (or the
// text's end) as a grapheme of its own, one column wide, without asking.
TEST(Layout, PrintableAsciiBeforeAsciiIsOneColumnAlone) {
  ASSERT_TRUE(utf8_locale);
  for (int b = 0x20; b < 0x7f; ++b) {
    // -1 stands for the text's end. With b from 0x20 to 0x7e this tries 95 * 129 = 12255 pairs,
    // control bytes as the second byte included. If one of them joined the byte before it or
    // changed its width, the shortcut would give other rows than the full rules.
    for (int next = -1; next < 0x80; ++next) {
      std::string text(1, static_cast<char>(b));
      if (next >= 0) text += static_cast<char>(next);
      ASSERT_EQ(next_grapheme_boundary(text, 0), 1u) << b << " " << next;
      ASSERT_EQ(grapheme_width(text, 0, 1), 1) << b << " " << next;
    }
  }
}

// A paste is given as start, length and label, the first two in bytes of text. want_cursor is a
// byte offset in the display text, not a column.
struct DisplayCase {
  std::string_view name;
  std::string_view text;
  std::size_t cursor;
  CollapsedPastes pastes;
  std::string_view want_text;
  std::size_t want_cursor;
};

// A cursor up to a paste's start keeps its offset, one inside goes to the end of the label, and
// one after it moves by the difference in length: with {2, 2, "<L>"} offset 5 becomes 5 - 2 + 3 =
// 6. An offset beyond the text counts as its end, so 99 gives 7.
TEST(DisplayText, LabelsReplaceTheirRanges) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  // A paste is used only if it starts no earlier than the end of the last one used and ends within
  // the text; otherwise its bytes stay as they are. After {3, 1} the next may start at 4, so {1,
  // 1} is skipped. The huge length tests the range check itself: 2 plus the largest size_t wraps
  // round to 1, which would seem to lie inside the text.
  const DisplayCase cases[] = {
      {"no collapsed pastes", "abcdef", 3, {}, "abcdef", 3},
      {"cursor before a collapsed paste", "abcdef", 1, {{2, 2, "<L>"}}, "ab<L>ef", 1},
      {"cursor at a collapsed paste's start", "abcdef", 2, {{2, 2, "<L>"}}, "ab<L>ef", 2},
      {"cursor inside a collapsed paste", "abcdef", 3, {{2, 2, "<L>"}}, "ab<L>ef", 5},
      {"cursor at a collapsed paste's end", "abcdef", 4, {{2, 2, "<L>"}}, "ab<L>ef", 5},
      {"cursor after a collapsed paste", "abcdef", 5, {{2, 2, "<L>"}}, "ab<L>ef", 6},
      {"cursor at the end", "abcdef", 6, {{2, 2, "<L>"}}, "ab<L>ef", 7},
      {"cursor beyond the text", "abcdef", 99, {{2, 2, "<L>"}}, "ab<L>ef", 7},
      {"collapsed paste at the start", "abcdef", 0, {{0, 3, "L"}}, "Ldef", 0},
      {"adjacent collapsed pastes, cursor between", "abcdef", 2, {{0, 2, "A"}, {2, 2, "B"}}, "ABef", 1},
      {"collapsed paste covering the whole text", "abcdef", 6, {{0, 6, "[pasted]"}}, "[pasted]", 8},
      {"collapsed paste out of order is skipped", "abcdef", 6, {{3, 1, "X"}, {1, 1, "Y"}}, "abcXef", 6},
      {"overlapping collapsed paste is skipped", "abcdef", 6, {{1, 3, "X"}, {2, 1, "Y"}}, "aXef", 4},
      {"collapsed paste starting beyond the text is skipped", "abcdef", 6, {{10, 1, "X"}}, "abcdef", 6},
      {"collapsed paste ending beyond the text is skipped", "abcdef", 6, {{4, 5, "X"}}, "abcdef", 6},
      {"collapsed paste with a huge length is skipped", "abcdef", 6, {{2, huge, "X"}}, "abcdef", 6},
      {"skipped collapsed paste does not hide a later one", "abcdef", 5, {{4, 5, "X"}, {4, 1, "Y"}}, "abcdYf", 5},
  };
  for (const auto& c : cases) {
    const DisplayText got = build_display_text(c.text, c.cursor, c.pastes);
    EXPECT_EQ(got.text, c.want_text) << c.name;
    EXPECT_EQ(got.cursor, c.want_cursor) << c.name;
  }
}

// Brought up to date from any offset, a display text of another text with
// the same bytes and pastes before it is the one built whole.
TEST(DisplayText, UpdatedFromAnyOffsetIsTheWholeOne) {
  const std::string text = "ab\ncdPASTEDef\ngh[two]ij";
  // These cover bytes 5 to 11 and 16 to 21; the last has no length and sits at the text's end, 23,
  // where it only adds its label. The first label is 11 bytes long, its escape sequence included.
  const CollapsedPastes pastes = {{5, 6, "\x1b[1m[paste]"}, {16, 5, "<2>"}, {23, 0, "{}"}};
  const std::string whole = build_display_text(text, 0, pastes).text;
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    CollapsedPastes before;
    for (const CollapsedPaste& r : pastes) {
      // Keeps the pastes that lie wholly before the offset. The second condition is for the empty
      // one: at offset 23 its end is not past the offset, yet its label is still for the update to
      // add.
      if (r.end() <= offset && r.start < offset) before.push_back(r);
    }
    const std::string other = text.substr(0, offset) + "zz\nz";
    std::string display = build_display_text(other, 0, before).text;
    update_display_text(display, text, pastes, offset);
    EXPECT_EQ(display, whole) << offset;
    // the change shows from the label of the paste that holds it, to its end
    const std::size_t from = display_change_start(text, pastes, offset);
    const std::size_t to = display_change_end(text, pastes, offset);
    EXPECT_LE(from, to) << offset;
    // What comes before from must not depend on the bytes after the offset, so a display built
    // from the cut text alone has to agree with the whole one up to there.
    EXPECT_EQ(whole.substr(0, from), build_display_text(text.substr(0, offset), 0, before).text.substr(0, from))
        << offset;
    // The last round is one past the end, where display_cursor must clamp as the whole build does.
    for (std::size_t cursor = 0; cursor <= text.size() + 1; ++cursor) {
      EXPECT_EQ(display_cursor(text, cursor, pastes), build_display_text(text, cursor, pastes).cursor);
    }
  }
  EXPECT_EQ(display_change_start(text, pastes, 7), 5u);   // inside the first paste: its label's start
  EXPECT_EQ(display_change_end(text, pastes, 7), 5u + 11);  // and end
  EXPECT_EQ(display_change_end(text, pastes, 11), 16u);   // at its end: no more of it
}

TEST(DisplayText, LabelColoursReachTheFrame) {
  const CollapsedPastes pastes = {{0, 200, "\x1b[2m[paste]\x1b[0m"}};
  const std::string text = std::string(200, 'x') + "ab";
  const DisplayText display = build_display_text(text, text.size(), pastes);
  EXPECT_EQ(display.text, "\x1b[2m[paste]\x1b[0m" "ab");
  const Frame frame = build_frame("> ", display.text, display.cursor, 80);
  EXPECT_EQ(frame.rows, std::vector<std::string>{"> \x1b[2m[paste]\x1b[0m" "ab"});
  // The label's 15 bytes show as seven columns, so the cursor is at 2 + 7 + 2 + 1 = 12 although
  // its byte offset in the display text is 17.
  EXPECT_EQ(frame.cursor_col, 12u);
}

// Every cursor offset of a mixed text must land on a real row, in a column
// no further than one past the width.
TEST(Layout, EveryCursorOffsetGivesAValidPlace) {
  const std::string text =
      "ab \x1b[1;31mcd\r\nef\tgh\xc2\x9b \xe4\xb8\xad\xe4\xb8\xad ij\x01k\x1b"
      "lm nopqrstuvwxyz e\xcc\x81\xcc\x81 \xf0\x9f\x98\x80\x1b[0m end\r";
  // The last offset is one past the text's end and must still give a place in the frame.
  for (std::size_t cursor = 0; cursor <= text.size() + 1; ++cursor) {
    const Frame frame = build_frame("> ", text, cursor, 10);
    ASSERT_LT(frame.cursor_row, frame.rows.size()) << cursor;
    EXPECT_GE(frame.cursor_col, 1u) << cursor;
    EXPECT_LE(frame.cursor_col, 11u) << cursor;
  }
}

}  // namespace
}  // namespace input

namespace input {
namespace {

// A line laid out again from any of its row starts gives the same rows from
// there on: the viewport relies on it to lay out only the rows it shows.
TEST(LayOutLine, ResumesFromAnyRowStart) {
  ASSERT_TRUE(utf8_locale);
  const std::string lines[] = {
      "hello world foo bar abcdefghijklmnopqrstuvwxyz x y",
      "abcdefg\tb\tcdefghij\t\tk",
      "\x1b[1;31mred words wrap \x1b[2mdim \x1b[0mplain \x1b[94mblue and more words here",
      "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad e\xcc\x81 \x01\x1b[2J?",
      "abcdefgh ijklmnopqrstu",
  };
  for (const std::string& text : lines) {
    // narrower than a tab too: its spaces then span rows
    for (std::size_t width : {1, 2, 3, 5, 10, 13}) {
      // The second argument says where to begin: {} is the line's start, and starts has such a
      // value for each row. It has to carry more than a byte offset, since a row may open with
      // colours set earlier, and a tab split over rows lets several rows start within the same
      // byte.
      const LineRows all = lay_out_line(text, {}, text.size(), width, {});
      ASSERT_EQ(all.rows.size(), all.starts.size());
      for (std::size_t k = 0; k < all.starts.size(); ++k) {
        const LineRows rest = lay_out_line(text, all.starts[k], text.size(), width, {});
        EXPECT_EQ(rest.rows, std::vector<std::string>(all.rows.begin() + k, all.rows.end())) << text << " row " << k;
        // and a pass stopped after two rows gives their first two
        const LineRows two = lay_out_line(text, all.starts[k], text.size(), width, {}, no_cursor, 2);
        EXPECT_EQ(two.rows, std::vector<std::string>(rest.rows.begin(), rest.rows.begin() +
                                                                             std::min<std::size_t>(2, rest.rows.size())))
            << text << " row " << k;
        // Exactly two rows left also count as complete: the limit is reached, but nothing remains
        // to lay out.
        EXPECT_EQ(two.complete, rest.rows.size() <= 2);
      }
    }
  }
}

TEST(Layout, PictographsAreToldByKind) {
  const struct {
    std::string_view name, text;
    // The one kind expected, compared as a whole: a person with a skin tone joined to an object is
    // only pictograph_joined, so joining wins over the tone. CJK gives 0 although it is wide.
    unsigned want;
  } cases[] = {
      {"wide", "\xf0\x9f\x98\x80", pictograph_wide},
      {"narrow, made wide", "\xe2\x9d\xa4\xef\xb8\x8f", pictograph_by_variation},
      {"skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", pictograph_skin_tone},
      {"flag", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", pictograph_flag},
      {"family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", pictograph_joined},
      {"joined, with a skin tone", "\xf0\x9f\x91\xa8\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb", pictograph_joined},
      {"CJK", "\xe6\x97\xa5", 0},
      {"e and a combining accent", "e\xcc\x81", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pictograph_kind(c.text, 0, c.text.size()), c.want) << c.name;
  }
}

TEST(Layout, OnlyTheKindsShownAreDrawnAsThemselves) {
  const std::string text = "\xf0\x9f\x98\x80\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";  // a wide one and a flag
  EXPECT_EQ(build_frame("> ", text, text.size(), 80).rows[0], "> ???");
  // The setting outlives the frame and holds for the whole process, so it is put back to none
  // right after the layout; left on, it would change the rows of tests that expect marks.
  show_pictographs(pictograph_wide);
  const Frame shown = build_frame("> ", text, text.size(), 80);
  show_pictographs(0);
  EXPECT_EQ(shown.rows[0], "> \xf0\x9f\x98\x80?");
  EXPECT_EQ(shown.cursor_col, 6u);
}

}  // namespace
}  // namespace input

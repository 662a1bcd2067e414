/*
 * Pins down, byte for byte, what goes to a terminal when text is printed above a block of rows
 * kept at the bottom. take_printed gets the carried state, the next text and the block on screen;
 * it returns the bytes and changes the state in place, so the order of calls matters. That state
 * holds the unfinished last line (live), the rows it takes, its colour and bytes waiting for their
 * rest. keep_within, take_off_live_part and leave_live adjust it when rows scroll off, the window
 * is resized or the block is left. No terminal is involved: the screens are made by hand.
 */
#include "input/render/printed.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>
#include <vector>

namespace input {
namespace {

class Printed : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so it is set before each test instead of relying on
  // what ran earlier.
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};

// a block of `rows` rows with the cursor on `cursor_row`
ScreenState drawn(std::size_t rows, std::size_t cursor_row, std::size_t columns = 20, std::size_t height = 10) {
  ScreenState s;
  s.rows.assign(rows, "> x");
  s.rows_drawn = rows;
  s.cursor_row = cursor_row;
  // "> x" fills columns 1 to 3, so the cursor stands just after it at column 4: columns count from
  // 1, while cursor_row counts from 0.
  s.cursor_col = 4;
  s.columns = columns;
  s.height = height;
  return s;
}

// rows_drawn keeps its default, which take_printed takes as no block on screen: the bytes then
// start with a bare \r, without a move up or an erase.
ScreenState nothing_drawn(std::size_t columns = 20) {
  ScreenState s;
  s.columns = columns;
  s.height = 10;
  return s;
}

// Each step prints into the state the steps before it left.
struct Step {
  std::string_view text;
  // The block as it stands when the text comes. Nothing derives it from the step before, so a step
  // can give a block that has changed meanwhile, as drawn(2, 1) does after drawn(1, 0).
  ScreenState screen;
  std::string_view bytes;
  // True when the block stays on screen, either because the cursor goes up to the live line and
  // back down, or because there is nothing to write yet. False means the block was erased, or was
  // not there, and has to be drawn below the text.
  bool block_kept;
  std::string_view live;
  // Zero when nothing of the live line is on screen, even if live already holds a colour waiting
  // for its text.
  std::size_t live_rows;
};

void run_steps(const char* name, const std::vector<Step>& steps) {
  // One state for the whole sequence: a wrong step can make the steps after it fail too, so the
  // first failure reported is the one to look at.
  PrintedText printed;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    const PrintedBytes got = take_printed(printed, step.text, step.screen);
    EXPECT_EQ(got.bytes, step.bytes) << name << ", step " << k;
    EXPECT_EQ(got.block_kept, step.block_kept) << name << ", step " << k;
    EXPECT_EQ(printed.live, step.live) << name << ", step " << k;
    EXPECT_EQ(printed.live_rows, step.live_rows) << name << ", step " << k;
  }
}

TEST_F(Printed, StreamedTextGrowsTheLiveLineAndEndedLinesAreWrittenOnce) {
  // The move up is cursor_row + 1, from the cursor to the row just above the block: 1 for drawn(1,
  // 0), 2 for drawn(2, 1). The column is the first free one, so "lo" goes to column 4 after "Hel",
  // and " wor" to column 6 after "Hello".
  run_steps("a line in pieces, the block of one row kept while the line keeps its row",
            {
                {"Hel", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[KHel\r\n", false, "Hel", 1},
                {"lo", drawn(1, 0), "\r\x1b[1A\x1b[4Glo\r\x1b[1B", true, "Hello", 1},
                {" wor", drawn(2, 1), "\r\x1b[2A\x1b[6G wor\r\x1b[2B", true, "Hello wor", 1},
                // the line ends: the block goes below the next one
                {"ld\nNext", drawn(2, 1), "\r\x1b[2A\x1b[10G\x1b[Jld\r\nNext\r\n", false, "Next", 1},
                {"\n", drawn(1, 0), "\r\x1b[1A\x1b[5G\x1b[J\r\n", false, "", 0},
                {"a\nb\n", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[Ka\r\nb\r\n", false, "", 0},
            });
  run_steps("nothing drawn yet: from where the block goes",
            {
                {"one\ntwo", nothing_drawn(), "\rone\r\ntwo\r\n", false, "two", 1},
            });
  // With "k" the line has 11 columns and needs a second row, where the block stands, so the block
  // is erased first. "l" then goes up one row to column 2, after the "k": only the live line's
  // last row has to be reached, not its first.
  run_steps("the live line gets a row more: the block is taken off and drawn below",
            {
                {"abcdefgh", drawn(1, 0, 10), "\r\x1b[2G\x1b[J\r\x1b[Kabcdefgh\r\n", false, "abcdefgh", 1},
                {"ij", drawn(1, 0, 10), "\r\x1b[1A\x1b[9Gij\r\x1b[1B", true, "abcdefghij", 1},
                // a full row: its last character is written again, so what
                // follows wraps as it would have then
                {"k", drawn(1, 0, 10), "\r\x1b[2G\x1b[J\r\x1b[K\x1b[1A\x1b[10Gjk\r\n", false, "abcdefghijk", 2},
                {"l", drawn(1, 0, 10), "\r\x1b[1A\x1b[2Gl\r\x1b[1B", true, "abcdefghijkl", 2},
            });
  // A CR followed by other text erases the live row and writes it anew. In the last step the first
  // CR discards the "x" before it is written, and the CR LF after it ends an empty row.
  run_steps("a carriage return starts the line over",
            {
                {"50%", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[K50%\r\n", false, "50%", 1},
                {"\r60%", drawn(1, 0), "\r\x1b[1A\x1b[2G\x1b[J\r\x1b[K60%\r\n", false, "60%", 1},
                // a CR at a text's end may begin CR LF: it waits
                {"\r", drawn(1, 0), "", true, "60%", 1},
                {"\ndone\n", drawn(1, 0), "\r\x1b[1A\x1b[4G\x1b[J\r\ndone\r\n", false, "", 0},
                {"x\r\r\ny\n", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[K\r\ny\r\n", false, "", 0},
            });
  // Three things are pending across the texts: the CR, and the byte \xc2, which \x92 completes to
  // a C1 control that is dropped. The CR must outlast both, or the "a" would be started over
  // instead of ended.
  run_steps("a CR, dropped controls cut between texts, then the LF: a line feed",
            {
                {"a\r\x0f\xc2", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[Ka\r\n", false, "a", 1},
                {"\x92", drawn(1, 0), "", true, "a", 1},
                {"\nb\n", drawn(1, 0), "\r\x1b[1A\x1b[2G\x1b[J\r\nb\r\n", false, "", 0},
            });
}

TEST_F(Printed, TextAfterAFullRowGoesOnAsIfWrittenInOneCall) {
  // The terminal's cursor waits past the row's end: a line feed ends that
  // row, a combining mark joins its last character. Writing that character
  // again from its column puts the cursor back there.
  const std::string row(10, 'x');
  // The live line is one row of 10 columns. Without the "x" written again at column 10, the cursor
  // would be at the start of the row below, and the line feed would leave that row empty.
  run_steps("a line feed ends the row: no empty row",
            {
                {row, drawn(1, 0, 10), "\r\x1b[2G\x1b[J\r\x1b[K" + row + "\r\n", false, row, 1},
                {"\n", drawn(1, 0, 10), "\r\x1b[2G\x1b[J\r\x1b[K\x1b[1A\x1b[10Gx\r\n", false, "", 0},
                {"next\n", drawn(1, 0, 10), "\r\x1b[2G\x1b[J\r\x1b[Knext\r\n", false, "", 0},
            });
  // The mark adds no column, so the line stays at 10 columns and one row, and the block can stay.
  // The next mark is written with the "x" and the first mark, since all three make up one
  // character.
  run_steps("a combining mark joins the row's last character, the block kept",
            {
                {row, drawn(2, 1, 10), "\r\x1b[1A\x1b[2G\x1b[J\r\x1b[K" + row + "\r\n", false, row, 1},
                {"\xcc\x81", drawn(2, 1, 10), "\r\x1b[2A\x1b[10Gx\xcc\x81\r\x1b[2B", true, row + "\xcc\x81", 1},
                {"\xcc\x82\n", drawn(2, 1, 10),
                 "\r\x1b[1A\x1b[2G\x1b[J\r\x1b[K\x1b[1A\x1b[10Gx\xcc\x81\xcc\x82\r\n", false, "", 0},
            });
  // Eight columns and a wide character fill the row, so that character starts at column 9, not 10.
  // It is written again in red alone, because the bold came after it; then the full colour state
  // is set for the "b".
  run_steps("a wide last character in its colour, a colour after it",
            {
                {"\x1b[31maaaaaaaa\xe4\xb8\xad\x1b[1m", drawn(1, 0, 10),
                 "\r\x1b[2G\x1b[J\r\x1b[K\x1b[31maaaaaaaa\xe4\xb8\xad\x1b[1m\x1b[0m\r\n", false,
                 "\x1b[31maaaaaaaa\xe4\xb8\xad\x1b[1m", 1},
                {"b", drawn(1, 0, 10),
                 "\r\x1b[2G\x1b[J\r\x1b[K\x1b[1A\x1b[9G\x1b[31m\xe4\xb8\xad\x1b[1m\x1b[31m\x1b[1mb\x1b[0m\r\n", false,
                 "\x1b[31maaaaaaaa\xe4\xb8\xad\x1b[1mb", 2},
            });
}

TEST_F(Printed, ColoursPassAndAreClosedBeforeTheBlock) {
  // The bytes end with a reset so that the block is not coloured, which is why "der" has to open
  // the red again. After the line feed live is just "next": the red it began with is carried
  // outside the live text.
  run_steps("a colour left on runs on into the next text and the next line",
            {
                {"\x1b[31mred", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[K\x1b[31mred\x1b[0m\r\n", false, "\x1b[31mred", 1},
                {"der", drawn(1, 0), "\r\x1b[1A\x1b[4G\x1b[31mder\x1b[0m\r\x1b[1B", true, "\x1b[31mredder", 1},
                {"\nnext", drawn(1, 0), "\r\x1b[1A\x1b[7G\x1b[J\x1b[0m\r\n\x1b[31mnext\x1b[0m\r\n", false, "next", 1},
                {"\x1b[0m plain\n", drawn(1, 0), "\r\x1b[1A\x1b[5G\x1b[J\x1b[31m\x1b[0m plain\r\n", false, "", 0},
            });
  run_steps("a colour alone waits for text to show",
            {
                {"\x1b[32m", drawn(1, 0), "", true, "\x1b[32m", 0},
                {"go", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[K\x1b[32mgo\x1b[0m\r\n", false, "\x1b[32mgo", 1},
            });
  // Only "a" counts as live after the first text; the unfinished "\x1b[3" is kept apart. "4m"
  // completes it to \x1b[34m, which then colours the "b".
  run_steps("a sequence cut at a text's end waits for its rest",
            {
                {"a\x1b[3", drawn(1, 0), "\r\x1b[2G\x1b[J\r\x1b[Ka\r\n", false, "a", 1},
                {"4mb\n", drawn(1, 0), "\r\x1b[1A\x1b[2G\x1b[J\x1b[34mb\x1b[0m\r\n", false, "", 0},
            });
}

TEST_F(Printed, OtherControlsAreDroppedOrTurnedIntoWhatTheyShow) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view bytes;
  } cases[] = {
      {"a tab reaches the next multiple of 8", "a\tbcdefghij\tk\n", "\ra       bcdefghij       k\r\n"},
      {"a bell rings once, after the text", "a\ab\n", "\rab\r\n\a"},
      {"cursor moves and erases dropped", "a\x1b[2Jb\x1b[1;1Hc\x1b[Kd\n", "\rabcd\r\n"},
      {"a private SGR is no colour", "a\x1b[>4mb\n", "\rab\r\n"},
      {"short forms dropped", "a\x1b(Bb\x1b" "7c\x1b" "8d\n", "\rabcd\r\n"},
      {"C0 controls and DEL dropped", "a\bb\x7f" "c\x0e" "d\x1f" "e\n", "\rabcde\r\n"},
      {"C1 controls dropped", "a\xc2\x9b" "2Jb\xc2\x85" "c\n", "\ra2Jbc\r\n"},
      {"hyperlinks pass", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x07!\n", "\r\x1b]8;;http://x\x1b\\link\x1b]8;;\x07!\r\n"},
      {"DCS strings dropped", "a\x1bPq#0\x1b\\b\n", "\rab\r\n"},
      {"a broken CSI: its bytes show", "a\x1b[1\nb\n", "\ra1\r\nb\r\n"},
      {"wide and combining characters pass", "\xe4\xb8\xad" "e\xcc\x81\n", "\r\xe4\xb8\xad" "e\xcc\x81\r\n"},
      {"CR LF is a line feed", "a\r\nb\r\n", "\ra\r\nb\r\n"},
      {"CR LF with a dropped control between", "a\r\x16\nb\r\xc2\x85\n", "\ra\r\nb\r\n"},
      // of the OSC strings only hyperlinks pass
      {"a title dropped", "a\x1b]0;title\x07" "b\x1b]2;t\x1b\\c\n", "\rabc\r\n"},
      {"a clipboard write dropped", "a\x1b]52;c;aGVsbG8=\x07" "b\n", "\rab\r\n"},
      {"OSC 1337 and 777 dropped", "\x1b]1337;File=x\x07" "a\x1b]777;notify;t;b\x1b\\b\n", "\rab\r\n"},
      {"OSC 8 is not OSC 80", "\x1b]80;;x\x07" "a\n", "\ra\r\n"},
      {"a hyperlink holding a control dropped", "\x1b]8;;http://x\x01y\x07" "a\x1b]8;;\xc2\x9b\x07\n", "\ra\r\n"},
      // CAN and SUB end a string as terminals end it: what follows is text
      {"CAN in a title", "A\x1b]0;\x18" "BB\x07" "C\n", "\rABBC\r\n\a"},
      {"SUB in a hyperlink", "\x1b]8;;http://x\x1a" "B\x1b\\C\n", "\rBC\r\n"},
      {"CAN in a DCS string", "a\x1bPq\x18" "b\x1b\\c\n", "\rabc\r\n"},
      // bytes that are not UTF-8 show as they do in the editor's rows
      {"a stray byte", "\xff\xfex\x80\n", "\r??x?\r\n"},
      {"no character joined across a dropped control", "\xf0\x9f\x01\x91\x8d\n", "\r????\r\n"},
      {"a character cut by a line feed", "\xe4\xb8\ny\n", "\r??\r\ny\r\n"},
      {"a surrogate", "\xed\xa0\x80\n", "\r???\r\n"},
      // tab stops count what the terminal joins: a thumb and its skin tone take 2 columns
      {"a tab after a character joined across a dropped control",
       "\xf0\x9f\x91\x8d\x01\xf0\x9f\x8f\xbb\tX\n", "\r\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb      X\r\n"},
  };
  // Forty columns keep wrapping out of the results: the tab case alone reaches column 25, past the
  // 20 columns nothing_drawn has by default. Each case starts from a new state, so no colour or
  // waiting byte passes to the next.
  for (const auto& c : cases) {
    PrintedText printed;
    EXPECT_EQ(take_printed(printed, c.text, nothing_drawn(40)).bytes, c.bytes) << c.name;
  }
  // std::string_view of a literal stops at the NUL: give it its length
  PrintedText printed;
  EXPECT_EQ(take_printed(printed, std::string_view("a\0b\n", 4), nothing_drawn()).bytes, "\rab\r\n");
}

TEST_F(Printed, TextsInPiecesShowAsTheWholeText) {
  const struct {
    std::string_view name;
    std::vector<std::string_view> pieces;
    std::string_view live;
    std::size_t live_rows;
  } cases[] = {
      {"a tab after a character joined across two texts",
       {"\xf0\x9f\x91\x8d", "\xf0\x9f\x8f\xbb\tX"}, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb      X", 1},
      {"tabs on a line wrapped and continued", {"abc\t", "d", "\te\t", "f"},
       "abc     d       e       f", 2},
      {"a cut character's start, then a control", {"a\xf0\x9f", "\x01\x91\x8d"}, "a????", 1},
      {"stray bytes take their columns", {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xffx", "y"},
       "????????????????xy", 2},
      {"a title cut between texts, dropped", {"a\x1b]0;ti", "tle\x07" "b"}, "ab", 1},
  };
  for (const auto& c : cases) {
    PrintedText printed;
    // The bytes are ignored here; what counts is the state after the last piece. At 16 columns the
    // tabs put "d" at column 9, "e" at 17 and "f" at 25, hence 2 rows. Tab stops therefore have to
    // count from the line's start, across pieces.
    for (std::string_view piece : c.pieces) take_printed(printed, piece, drawn(1, 0, 16));
    EXPECT_EQ(printed.live, c.live) << c.name;
    EXPECT_EQ(printed.live_rows, c.live_rows) << c.name;
  }
}

TEST_F(Printed, AUtf8CharacterCutBetweenTextsWaits) {
  PrintedText printed;
  EXPECT_EQ(take_printed(printed, "ab\xe4\xb8", drawn(1, 0)).bytes, "\r\x1b[2G\x1b[J\r\x1b[Kab\r\n");
  // These are the first two of the character's three bytes. They are kept out of live, so they
  // take no column: the finished character goes to column 3, right after "ab".
  EXPECT_EQ(printed.held, "\xe4\xb8");
  EXPECT_EQ(take_printed(printed, "\xad", drawn(1, 0)).bytes, "\r\x1b[1A\x1b[3G\xe4\xb8\xad\r\x1b[1B");
  EXPECT_EQ(printed.live, "ab\xe4\xb8\xad");
  EXPECT_EQ(printed.held, "");
}

TEST_F(Printed, RowsAsTheTerminalWrapsThem) {
  const struct {
    std::string_view text;
    std::size_t width;
    std::size_t rows;
  } cases[] = {
      {"", 10, 0},
      {"\x1b[31m", 10, 0},
      {"abc", 10, 1},
      {"abcdefghij", 10, 1},
      {"abcdefghijk", 10, 2},
      {"\x1b[31mabcdefghij\x1b[0m", 10, 1},
      {"\x1b]8;;http://x\x07" "abcdefghij", 10, 1},
      // a wide character that does not fit at a row's end starts the next
      {"aaaaaaaaa\xe4\xb8\xad", 10, 2},
      {"aaaaaaaa\xe4\xb8\xad", 10, 1},
      {"e\xcc\x81" "bcdefghij", 10, 1},
      // a colour between a character and its extender: the terminal joins them
      {"aaaaaaaa\xf0\x9f\x91\x8d\x1b[31m\xf0\x9f\x8f\xbb", 10, 1},
      {"aaaaaaaaa\x1b[31m\xcc\x81" "b", 10, 1},
  };
  // Rows follow from columns, not bytes: 10 columns make one row, 11 make two, and text that shows
  // nothing makes none. The thumb and its skin tone count 2 columns together, so with eight
  // letters they fill one row; counted apart they would give 12 columns and two rows.
  for (const auto& c : cases) EXPECT_EQ(printed_rows(c.text, c.width), c.rows) << c.text;
}

TEST_F(Printed, SgrStateKeepsWhatCameSinceTheLastReset) {
  const struct {
    std::string_view state;
    std::string_view seq;
    std::string_view want;
  } cases[] = {
      {"", "\x1b[31m", "\x1b[31m"},
      {"\x1b[31m", "\x1b[1m", "\x1b[31m\x1b[1m"},
      {"\x1b[31m", "\x1b[0m", ""},
      {"\x1b[31m", "\x1b[m", ""},
      {"\x1b[31m", "\x1b[00m", ""},
      {"\x1b[31m", "\x1b[0;32m", "\x1b[0;32m"},
      {"\x1b[31m", "\x1b[38;5;200m", "\x1b[31m\x1b[38;5;200m"},
      {"\x1b[31m", "\x1b[4:3m", "\x1b[31m\x1b[4:3m"},
  };
  // A sequence that is nothing but a reset empties the state, however it is spelled. One that
  // resets and then sets, such as 0;32, replaces the state and is kept whole; others are appended,
  // even if they override an earlier one.
  for (const auto& c : cases) EXPECT_EQ(sgr_after(c.state, c.seq), c.want) << c.seq;
  std::string state;
  // 200 sequences of 4 bytes would make 800 bytes, so the limit of 512 has to take effect. The
  // result must still begin with a whole sequence, as a cut inside one would leave bytes that show
  // as text.
  for (int k = 0; k < 200; ++k) state = sgr_after(state, "\x1b[1m");
  EXPECT_LE(state.size(), 512U);
  EXPECT_EQ(state.substr(0, 4), "\x1b[1m");
}

TEST_F(Printed, RowsPushedOffTheWindowStayAsWritten) {
  PrintedText printed;
  // three rows at 10 columns, red from the second row on
  take_printed(printed, "aaaaaaaaaa\x1b[31mbbbbbbbbbbcc", drawn(1, 0, 10));
  // 10 + 10 + 2 columns at a width of 10: one row of "a", one of "b" and one of "cc".
  ASSERT_EQ(printed.live_rows, 3U);
  // Seven rows of block and three live rows just fill the window's ten, so nothing is given up.
  keep_within(printed, 7, 10, 10);
  EXPECT_EQ(printed.live_rows, 3U);
  // With eight rows of block only two live rows fit. The row of "a" leaves the live text, and the
  // red set between it and the "b" moves to live_sgr, so that later text keeps its colour.
  keep_within(printed, 8, 10, 10);
  EXPECT_EQ(printed.live, "bbbbbbbbbbcc");
  EXPECT_EQ(printed.live_sgr, "\x1b[31m");
  EXPECT_EQ(printed.live_rows, 2U);
  // text added now continues the row it ends on
  const PrintedBytes more = take_printed(printed, "d", drawn(8, 7, 10));
  // Up 8 from the cursor on row 7 of the block, to column 3 after "cc". The red comes from
  // live_sgr, as live no longer holds the sequence.
  EXPECT_EQ(more.bytes, "\r\x1b[8A\x1b[3G\x1b[31md\x1b[0m\r\x1b[8B");
  // a block of the whole height leaves no live rows; what follows starts a row
  keep_within(printed, 10, 10, 10);
  EXPECT_EQ(printed.live, "");
  EXPECT_EQ(printed.live_rows, 0U);
  // The colour outlasts the live text, so "e" is still red. It cannot join a row that is out of
  // reach, so the block is erased from its top, 9 rows up, and "e" starts there.
  EXPECT_EQ(take_printed(printed, "e", drawn(10, 9, 10)).bytes, "\r\x1b[9A\x1b[2G\x1b[J\r\x1b[K\x1b[31me\x1b[0m\r\n");
}

TEST_F(Printed, AfterAResizeTheLivePartIsErasedWithTheBlock) {
  const struct {
    std::string_view name;
    std::size_t columns;
    std::size_t height;
    // Whether the terminal wraps long lines anew at the new width, or leaves the rows as they were
    // and cuts them.
    bool rewraps;
    // How many rows of the live line stand above the block after the resize and have to be erased
    // with it. Re-wrapped at 10 columns, 30 characters take 3 rows; in a window of 3 rows the
    // block leaves space for 2 of them.
    std::size_t above;
    // The text still to be drawn again. Rows above the window's top cannot be erased, so their
    // text is taken out, or it would show twice: "cut, shorter" loses its first row of 20 and
    // keeps 10.
    std::string_view live;
  } cases[] = {
      // 30 columns at 20: 2 rows; a block of 1 row, the cursor on it
      {"cut, narrower", 10, 10, false, 2, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"cut, wider", 40, 10, false, 2, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"re-wrapped, narrower", 10, 10, true, 3, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"re-wrapped, wider", 40, 10, true, 1, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      // the first re-wrapped row is above the window's top: it stays
      {"re-wrapped, shorter", 10, 3, true, 2, "aaaaaaaaaaaaaaaaaaaa"},
      {"cut, shorter", 20, 2, false, 1, "aaaaaaaaaa"},
  };
  for (const auto& c : cases) {
    PrintedText printed;
    take_printed(printed, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", drawn(1, 0));
    ASSERT_EQ(printed.live_rows, 2U);
    EXPECT_EQ(take_off_live_part(printed, drawn(1, 0), c.columns, c.height, c.rewraps), c.above) << c.name;
    EXPECT_EQ(printed.live, c.live) << c.name;
    // Zero rows with live text left marks the line as off the screen, which makes the next
    // take_printed write it whole.
    EXPECT_EQ(printed.live_rows, 0U) << c.name;
    // drawn again in full from where the block's clearing left the cursor
    ScreenState cleared;
    cleared.columns = c.columns;
    // An empty text is enough to bring the line back, with no new output to wait for.
    EXPECT_EQ(take_printed(printed, "", cleared).bytes, "\r" + std::string(c.live) + "\r\n") << c.name;
  }
}

TEST_F(Printed, AfterTheRunLeftTheBlockTheLineGoesOnOnARowOfItsOwn) {
  PrintedText printed;
  take_printed(printed, "\x1b[1mstream", drawn(1, 0));
  // The row already on the terminal is given up, not erased: the text and its row count are
  // forgotten, but the bold stays in force for "ed".
  leave_live(printed);
  EXPECT_EQ(printed.live, "");
  EXPECT_EQ(printed.live_rows, 0U);
  EXPECT_EQ(take_printed(printed, "ed\n", nothing_drawn()).bytes, "\r\x1b[1med\x1b[0m\r\n");
}

// How far the block goes down: the rows of the lines ended (a line of no
// columns one), those of the live part now, less those it took before.
TEST_F(Printed, RowsTheBlockGoesDown) {
  // At 20 columns the empty line takes 1 row and the 50 characters take 3, which gives the 4
  // expected.
  const std::string fifty = "\n" + std::string(50, 'x') + "\n";
  const std::string fifteen(15, 'x');
  // After the 15 characters these make 25 columns, so the line goes from one row to two and the
  // block down by 1. "\rz" brings it back to one row: -1.
  const std::string ten(10, 'y');
  const struct {
    std::string_view name;
    std::vector<std::string_view> pieces;  // printed one after another, the block drawn between
    // Signed, since a line started over shorter moves the block up. Ending a live line gives 0
    // because its row was counted when it first appeared.
    std::vector<std::ptrdiff_t> want;
  } cases[] = {
      {"two lines", {"one\ntwo\n"}, {2}},
      {"an empty line and one of 50 columns at 20", {fifty}, {4}},
      {"a live part, grown within its row, then ended", {"abc", "def", "\n"}, {1, 0, 0}},
      {"a live part growing a row, then started over shorter", {fifteen, ten, "\rz"}, {1, 1, -1}},
  };
  for (const auto& c : cases) {
    PrintedText printed;
    ScreenState screen = nothing_drawn();
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      EXPECT_EQ(take_printed(printed, c.pieces[k], screen).rows_down, c.want[k]) << c.name << ", piece " << k;
      // The first piece finds no block; the later ones find one of a single row below the live
      // line, as a run would have drawn it.
      screen = drawn(1, 0);
    }
  }
}

}  // namespace
}  // namespace input

/*
 * Checks the document's basic edits and queries: a text with a byte cursor, a list of collapsed
 * pastes given as byte ranges over that text, and a log of changes. An edit has to keep these in
 * step, moving or growing the pastes and recording what it removed, and the tests compare the
 * parts after each call or series of calls. The queries for line bounds, overlaps and loading
 * placeholders then read the same ranges. Erasing leaves two duties to the caller: placing the
 * cursor and dropping a paste whose bytes are gone.
 */
#include "input/document/document.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace input {
namespace {

TEST(InsertAtCursor, CollapsedPastesMoveGrowOrStay) {
  struct {
    std::size_t at;
    CollapsedPaste want;
  } cases[] = {
      {0, {4, 4, "L"}},  // before the collapsed paste
      {2, {4, 4, "L"}},  // at its start: it moves
      {3, {2, 6, "L"}},  // strictly inside: it grows
      {5, {2, 6, "L"}},
      {6, {2, 4, "L"}},  // at its end: unchanged
      {8, {2, 4, "L"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // The paste covers bytes 2 to 6. Two bytes put in at 2 push it to 4, while at 3 they become
    // part of it and its length goes from 4 to 6.
    Document doc{"0123456789", c.at, {{2, 4, "L"}}};
    insert_at_cursor(doc, "xy");
    EXPECT_EQ(doc.text, std::string("0123456789").insert(c.at, "xy"));
    EXPECT_EQ(doc.cursor, c.at + 2);
    ASSERT_EQ(doc.pastes.size(), 1u);
    EXPECT_EQ(doc.pastes[0], c.want);
  }
}

TEST(InsertAtCursor, EveryCollapsedPasteIsAdjusted) {
  // The cursor is inside B, which spans 2 to 5: B grows to 4 bytes, A before it stays, and D after
  // it moves from 7 to 8.
  Document doc{"aaBBBccDDDee", 4, {{0, 2, "A"}, {2, 3, "B"}, {7, 3, "D"}}};
  insert_at_cursor(doc, "\n");
  EXPECT_EQ(doc.text, "aaBB\nBccDDDee");
  EXPECT_EQ(doc.cursor, 5u);
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 2, "A"}, {2, 4, "B"}, {8, 3, "D"}}));
}

TEST(InsertAtCursor, CursorBeyondTheTextThrows) {
  Document doc{"abc", 4};
  EXPECT_THROW(insert_at_cursor(doc, "x"), std::out_of_range);
}

TEST(ReplaceBytes, RecordsEachChangeWithTheBytesItRemoved) {
  Document doc{"hello world", 0};
  // A change holds the offset, the bytes removed and the number put in. Offsets refer to the text
  // as it is at that moment: after ">" goes in at 0 the text is ">hello there", 12 bytes, so the
  // clamped call at 10 removes just "re".
  replace_bytes(doc, 6, 5, "there");
  replace_bytes(doc, 0, 0, ">");
  replace_bytes(doc, 1, 5, "hello");  // the same bytes: no change
  replace_bytes(doc, 10, 99, "");     // the length is clamped to the text
  doc.cursor = 3;
  insert_at_cursor(doc, "LL");
  erase_range(doc, 0, 1);
  EXPECT_EQ(doc.text, "heLLllo the");
  EXPECT_EQ(doc.changes, (std::vector<TextChange>{
                             {6, "world", 5}, {0, "", 1}, {10, "re", 0}, {3, "", 2}, {0, ">", 0}}));
  // The text is 11 bytes by now, so 12 lies beyond its end; the failed call must not add to the
  // log.
  EXPECT_THROW(replace_bytes(doc, 12, 0, "x"), std::out_of_range);
  EXPECT_EQ(doc.changes.size(), 5u);
}

// Taking the bytes' buffer or not, the text and the recorded change are
// those replace_bytes makes.
TEST(ReplaceBytesTaking, SameAsReplaceBytes) {
  // Longer than the text left around it in each row that uses it, unlike the short "xy" and
  // "tail".
  const std::string large(50, 'L');
  const struct {
    std::string_view text;
    std::size_t at, n;
    std::string_view bytes;
  } cases[] = {
      {"[...]", 0, 5, large},         // the whole text: the bytes' buffer is taken
      {"ab[...]cd", 2, 5, large},     // text before and after
      {"ab[...]", 2, 5, large},
      {"", 0, 0, large},
      {"ab[...]cd", 2, 99, large},    // the length is clamped to the text
      {"ab[...]cd", 2, 5, "xy"},      // smaller than the rest: copied in
      {"ab[...]cd", 2, 5, "[...]"},   // the same bytes: no change
      {"abcd", 4, 0, "tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " " + std::to_string(c.bytes.size()));
    Document want{std::string(c.text), 0};
    replace_bytes(want, c.at, c.n, c.bytes);
    Document got{std::string(c.text), 0};
    replace_bytes_taking(got, c.at, c.n, std::string(c.bytes));
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.changes, want.changes);
  }
  Document past_end{"abc", 0};
  EXPECT_THROW(replace_bytes_taking(past_end, 4, 0, std::string(large)), std::out_of_range);
  EXPECT_TRUE(past_end.changes.empty());
}

TEST(ReplaceText, RecordsOnlyTheMiddleThatDiffers) {
  struct {
    std::string_view before, after;
    TextChange want;
  } cases[] = {
      {"abcdef", "abXYef", {2, "cd", 2}},
      {"abcdef", "abef", {2, "cd", 0}},
      {"abef", "abcdef", {2, "", 2}},
      {"aaaa", "aa", {2, "aa", 0}},  // head first: the tail takes only what is left
      {"", "new", {0, "", 3}},
      {"old", "", {0, "old", 0}},
      {"abc", "xyz", {0, "abc", 3}},
  };
  // The equal head is matched first, then the equal tail in what remains. For "aaaa" to "aa" the
  // head takes both bytes of the new text, leaving no tail, so "aa" at 2 is what was removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    Document doc{std::string(c.before), 0};
    replace_text(doc, c.after);
    EXPECT_EQ(doc.text, c.after);
    EXPECT_EQ(doc.changes, (std::vector<TextChange>{c.want}));
  }
  Document same{"same", 0};
  replace_text(same, "same");
  EXPECT_TRUE(same.changes.empty());
}

TEST(LineBounds, NewlinesInsideCollapsedPastesAreNotLineBreaks) {
  struct {
    std::string_view name;
    std::string_view text;
    CollapsedPastes pastes;
    std::size_t pos, start, end;
  } cases[] = {
      {"plain, second line", "ab\ncd", {}, 4, 3, 5},
      {"plain, first line", "ab\ncd", {}, 0, 0, 2},
      {"plain, at the LF", "ab\ncd", {}, 2, 0, 2},
      {"plain, just after the LF", "ab\ncd", {}, 3, 3, 5},
      {"collapsed paste over the LF, second half", "ab\ncd", {{2, 1, "L"}}, 4, 0, 5},
      {"collapsed paste over the LF, first half", "ab\ncd", {{2, 1, "L"}}, 0, 0, 5},
      {"inside a collapsed paste ending before an LF", "aXYZ\nb", {{1, 3, "L"}}, 2, 0, 4},
      {"inside a collapsed paste full of LFs", "x\ny\nz\nw", {{0, 5, "L"}}, 4, 0, 5},
      {"collapsed paste after a line break", "a\nXY\nZb", {{2, 4, "L"}}, 7, 2, 7},
      {"two lines around a collapsed paste", "a\nX\nY\nb", {{2, 3, "L"}}, 3, 2, 5},
      {"empty text", "", {}, 0, 0, 0},
      {"end of text", "ab\ncd", {}, 5, 3, 5},
      {"beyond the text", "ab\ncd", {}, 9, 3, 5},
      {"empty last line", "ab\n", {}, 3, 3, 3},
  };
  // A position on an LF belongs to the line that LF ends, and one past the text counts as its end:
  // 9 in "ab\ncd" gives 3 to 5. A covered LF joins its neighbours into one line, so there the
  // bounds are 0 to 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document doc{std::string(c.text), 0, c.pastes};
    EXPECT_EQ(line_start(doc, c.pos), c.start);
    EXPECT_EQ(line_end(doc, c.pos), c.end);
  }
}

TEST(AddCollapsedPaste, KeepsOrderAndGoesFirstOnEqualStart) {
  Document doc;
  add_collapsed_paste(doc, 10, 5, "B");
  add_collapsed_paste(doc, 0, 5, "A");
  add_collapsed_paste(doc, 20, 5, "D");
  // It has the same start as B and no length, so going first keeps the ranges in order without
  // overlap: it ends at 10, where B begins.
  add_collapsed_paste(doc, 10, 0, "new");
  add_collapsed_paste(doc, 15, 2, "C");
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 5, "A"}, {10, 0, "new"}, {10, 5, "B"}, {15, 2, "C"}, {20, 5, "D"}}));
}

TEST(FindLoadingPlaceholder, FirstLoadingCollapsedPasteInListOrder) {
  // a user's paste whose label reads like a loading one's is still the user's
  const std::string look_alike(loading_label);
  Document doc{std::string(405, 'x'), 0, {{0, 200, look_alike}, loading_paste(300, 5), loading_paste(400, 5)}};
  EXPECT_EQ(find_loading_placeholder(doc), 1u);
  // The argument is an index in the list, not a byte offset. The second placeholder slides down to
  // index 1, which is why the next search gives 1 again.
  remove_collapsed_paste(doc, 1);
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 200, look_alike}, loading_paste(400, 5)}));
  EXPECT_EQ(find_loading_placeholder(doc), 1u);
  remove_collapsed_paste(doc, 1);
  EXPECT_EQ(find_loading_placeholder(doc), std::nullopt);
  EXPECT_EQ(find_loading_placeholder(Document{}), std::nullopt);
}

TEST(EraseRange, CollapsedPastesAfterTheRangeMoveBack) {
  Document doc{"aaXXbbYYYcc", 11, {{2, 2, "X"}, {6, 3, "Y"}}};
  erase_range(doc, 4, 6);  // "bb", between the collapsed pastes
  EXPECT_EQ(doc.text, "aaXXYYYcc");
  EXPECT_EQ(doc.cursor, 11u);  // left to the caller
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{2, 2, "X"}, {4, 3, "Y"}}));
  // The entry for Y stays at {4, 3} although the text is now 6 bytes long, so it reaches past the
  // end until the caller removes it.
  erase_range(doc, 4, 7);  // a whole collapsed paste's bytes; removing it is the caller's
  EXPECT_EQ(doc.text, "aaXXcc");
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{2, 2, "X"}, {4, 3, "Y"}}));
  erase_range(doc, 5, 5);  // empty range
  EXPECT_EQ(doc.text, "aaXXcc");
  EXPECT_EQ(doc.changes.size(), 2u);
}

TEST(Overlap, HalfOpenRanges) {
  const Document doc{std::string(20, 'x'), 0, {{2, 3, "A"}, {8, 2, "B"}}};
  struct {
    std::size_t a, b;
    std::optional<std::size_t> want;
  } cases[] = {
      {0, 2, std::nullopt}, {0, 3, 0}, {4, 8, 0}, {5, 8, std::nullopt}, {5, 9, 1}, {9, 20, 1}, {10, 20, std::nullopt},
      {0, 20, 0},
  };
  // Touching is not overlapping: A spans 2 to 5 and B 8 to 10, so 5..8 meets neither and 5..9
  // meets B. Where both overlap, the lower index is returned.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
    EXPECT_EQ(first_overlap(doc, c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace input

/*
 * Checks that deleted text lands in a slot and can be inserted again at the cursor, along with the
 * collapsed pastes it held. A test builds a document, runs one deletion through the session's kill
 * helper, then inspects the slot or yanks it back. The slot outlives a single kill, so consecutive
 * kills show what is replaced and what survives.
 */
#include "input/document/yank.h"

#include <gtest/gtest.h>

#include <string>

#include "input/document/editing.h"

namespace input {
namespace {

struct Session {
  Document doc;
  YankSlot slot;

  // one of the deletions whose text Ctrl+Y brings back
  void kill(void (*deletion)(Document&)) {
    // Copied before the deletion runs, because removing a paste's text also drops its entry from
    // the document.
    const CollapsedPastes before = doc.pastes;
    // Leaves only this deletion's change in the list, so back() cannot pick up an earlier one.
    doc.changes.clear();
    deletion(doc);
    ASSERT_LE(doc.changes.size(), 1u) << "a kill is one change";
    if (!doc.changes.empty()) keep_killed(slot, doc.changes.back(), before);
  }
};

TEST(Yank, EachKillKeyKeepsWhatItRemoved) {
  struct Case {
    void (*deletion)(Document&);
    std::string text;
    std::size_t cursor;
    std::string killed;
  } cases[] = {
      {delete_to_line_start, "one\ntwo three", 8, "two "},
      {delete_to_line_end, "one\ntwo three", 5, "wo three"},
      {delete_word_before, "one two  ", 9, "two  "},
      {delete_word_after, "one two", 3, " two"},
  };
  for (const Case& c : cases) {
    Session run{{c.text, c.cursor, {}}, {}};
    run.kill(c.deletion);
    EXPECT_EQ(run.slot.text, c.killed) << c.text;
    // put back where it was taken, the text is whole again
    ASSERT_TRUE(yank(run.doc, run.slot));
    EXPECT_EQ(run.doc.text, c.text);
  }
}

TEST(Yank, AKilledCollapsedPasteComesBackCollapsedWithItsLabel) {
  const std::string long_text(200, 'p');
  // The paste covers offsets 2 to 202 and the cursor sits at its end. Although the letters form
  // one unbroken run, the kill stops at the paste's start and leaves "ab".
  Session run{{"ab" + long_text + "cd", 202, {{2, 200, "[200 chars]"}}}, {}};
  run.kill(delete_word_before);
  EXPECT_EQ(run.doc.text, "abcd");
  EXPECT_TRUE(run.doc.pastes.empty());
  run.doc.cursor = 4;
  ASSERT_TRUE(yank(run.doc, run.slot));
  EXPECT_EQ(run.doc.text, "abcd" + long_text);
  EXPECT_EQ(run.doc.cursor, 204u);
  EXPECT_EQ(run.doc.pastes, (CollapsedPastes{{4, 200, "[200 chars]"}}));
  // yanked again before it, the first moves on
  run.doc.cursor = 0;
  ASSERT_TRUE(yank(run.doc, run.slot));
  // Inserting 200 characters at 0 shifts the earlier paste from 4 to 204.
  EXPECT_EQ(run.doc.pastes, (CollapsedPastes{{0, 200, "[200 chars]"}, {204, 200, "[200 chars]"}}));
}

TEST(Yank, ANewKillReplacesTheSlotAndAnEmptyOneKeepsIt) {
  Session run{{"one two", 7, {}}, {}};
  run.kill(delete_word_before);
  run.kill(delete_word_before);
  EXPECT_EQ(run.slot.text, "one ") << "one slot: kills do not add up";
  run.kill(delete_word_before);  // at the start: removes nothing
  EXPECT_EQ(run.slot.text, "one ");
}

TEST(Yank, ALoadingPastesPlaceholderIsKeptAsPlainText) {
  // The placeholder starts at 2 and is 5 long, so it ends at the cursor, 7.
  Session run{{"x [...]", 7, {loading_paste(2, 5)}}, {}};
  run.kill(delete_word_before);
  EXPECT_EQ(run.slot.text, "[...]");
  EXPECT_TRUE(run.slot.pastes.empty());
}

TEST(Yank, AnEmptySlotInsertsNothing) {
  Session run{{"abc", 1, {}}, {}};
  EXPECT_FALSE(yank(run.doc, run.slot));
  EXPECT_EQ(run.doc.text, "abc");
  EXPECT_EQ(run.doc.cursor, 1u);
}

}  // namespace
}  // namespace input

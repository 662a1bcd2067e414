/*
 * Tests that text removed by a kill key lands in a slot and can be put back at the cursor, along
 * with any collapsed pastes inside it. Each test builds a Session, which pairs a document with its
 * slot, and most run kills through it before checking the slot or yanking. The slot outlives a
 * yank, so one kill can be inserted repeatedly.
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

  void kill(Key key) {
    ASSERT_TRUE(is_kill_key(key));
    // Copied before the edit, because the edit drops the spans of removed pastes from doc.pastes.
    const CollapsedPastes before = doc.pastes;
    // Emptied so that back() below can only be this kill's change.
    doc.changes.clear();
    apply_editing_key(doc, KeyEvent{key, ""});
    ASSERT_LE(doc.changes.size(), 1u) << "a kill is one change";
    if (!doc.changes.empty()) keep_killed(slot, doc.changes.back(), before);
  }
};

TEST(Yank, EachKillKeyKeepsWhatItRemoved) {
  struct Case {
    Key key;
    std::string text;
    std::size_t cursor;
    std::string killed;
  } cases[] = {
      {Key::CtrlU, "one\ntwo three", 8, "two "},
      {Key::CtrlK, "one\ntwo three", 5, "wo three"},
      {Key::CtrlW, "one two  ", 9, "two  "},
      {Key::CtrlDelete, "one two", 3, " two"},
  };
  for (const Case& c : cases) {
    Session run{{c.text, c.cursor, {}}, {}};
    run.kill(c.key);
    EXPECT_EQ(run.slot.text, c.killed) << c.text;
    // put back where it was taken, the text is whole again
    ASSERT_TRUE(yank(run.doc, run.slot));
    // Holds without moving the cursor, since each kill leaves it where the text was cut.
    EXPECT_EQ(run.doc.text, c.text);
  }
}

TEST(Yank, AKilledCollapsedPasteComesBackCollapsedWithItsLabel) {
  const std::string long_text(200, 'p');
  Session run{{"ab" + long_text + "cd", 202, {{2, 200, "[200 chars]"}}}, {}};
  run.kill(Key::CtrlW);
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
  // The earlier paste started at 4, and 200 characters inserted at 0 push it to 204.
  EXPECT_EQ(run.doc.pastes, (CollapsedPastes{{0, 200, "[200 chars]"}, {204, 200, "[200 chars]"}}));
}

TEST(Yank, ANewKillReplacesTheSlotAndAnEmptyOneKeepsIt) {
  Session run{{"one two", 7, {}}, {}};
  run.kill(Key::CtrlW);
  run.kill(Key::CtrlW);
  EXPECT_EQ(run.slot.text, "one ") << "one slot: kills do not add up";
  run.kill(Key::CtrlW);  // at the start: removes nothing
  EXPECT_EQ(run.slot.text, "one ");
}

TEST(Yank, ALoadingPastesPlaceholderIsKeptAsPlainText) {
  // The placeholder covers offsets 2 to 7, so the cursor sits right at its end.
  Session run{{"x [...]", 7, {loading_paste(2, 5)}}, {}};
  run.kill(Key::CtrlW);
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

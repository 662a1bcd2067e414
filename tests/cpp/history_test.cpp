/*
 * Plays an editor's run over a list of entries: keys are turned into steps through the history,
 * and the text, cursor, pastes and recorded changes are checked after them. The draft counts as
 * the place after the newest entry, so stepping newer ends there. A key that does not step ends
 * the stepping, after which Up and Down depend on the cursor again. The packed list that holds the
 * entries is tested by itself at the end.
 */
#include "input/document/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input {
namespace {

// the keys of the run that step, and two that do not
enum class Press { Up, Down, PageUp, PageDown, Left, Text };

// The editor's view of one run: the text shown and the keys pressed.
struct Session {
  // Must stay declared before history: members are initialised in the order of their declaration,
  // and make_history reads this list.
  EntryList entries;
  History history;
  Document doc;

  explicit Session(EntryList given, std::string draft = "", std::size_t cursor = 0)
      : entries(std::move(given)), history(make_history(entries)), doc{std::move(draft), cursor} {}

  // true when the key stepped; a key that did not is left to the caller
  bool press(Press key) {
    // Up and Down step only from the text's start or end unless a stepping is under way, while
    // PageUp and PageDown step wherever the cursor is.
    switch (key) {
      case Press::Up:
        return step_older_from_start(doc, history);
      case Press::Down:
        return step_newer_from_end(doc, history);
      case Press::PageUp:
        return step_older(doc, history);
      case Press::PageDown:
        return step_newer(doc, history);
      default:
        end_stepping(history);
        return false;
    }
  }
};

TEST(History, UpAtTheStartStepsOlderWithTheCursorAtTheEnd) {
  Session run({"first", "two\nlines"}, "dr", 1);
  EXPECT_FALSE(run.press(Press::Up)) << "not at the start: a plain move";
  run.doc.cursor = 0;
  ASSERT_TRUE(run.press(Press::Up));
  EXPECT_EQ(run.doc.text, "two\nlines");
  // The end of "two\nlines" in bytes: 3 + 1 + 5.
  EXPECT_EQ(run.doc.cursor, 9u);
  // stepping: Up goes on from the last line of a multi-line entry
  ASSERT_TRUE(run.press(Press::Up));
  EXPECT_EQ(run.doc.text, "first");
  EXPECT_FALSE(run.press(Press::Up)) << "no older entry";
  EXPECT_EQ(run.doc.text, "first");
}

TEST(History, DownPastTheNewestBringsBackTheDraftWithItsPastesAndCursor) {
  Session run({"old"}, "draft text", 0);
  run.doc.pastes = {{0, 5, "[label]"}};
  run.doc.cursor = 0;
  ASSERT_TRUE(run.press(Press::Up));
  EXPECT_EQ(run.doc.text, "old");
  EXPECT_TRUE(run.doc.pastes.empty());
  ASSERT_TRUE(run.press(Press::Down));
  EXPECT_EQ(run.doc.text, "draft text");
  // The cursor is back at 0, where it was when Up left the draft, and not at the end as for an
  // entry.
  EXPECT_EQ(run.doc.cursor, 0u);
  EXPECT_EQ(run.doc.pastes, (CollapsedPastes{{0, 5, "[label]"}}));
  EXPECT_FALSE(run.press(Press::Down)) << "the draft has nothing newer";
  EXPECT_FALSE(run.press(Press::PageDown));
}

TEST(History, DownStepsOnlyAtTheEndUnlessStepping) {
  Session run({"a\nb", "c"}, "");
  ASSERT_TRUE(run.press(Press::PageUp));
  ASSERT_TRUE(run.press(Press::PageUp));
  EXPECT_EQ(run.doc.text, "a\nb");
  run.press(Press::Left);  // any other key ends the stepping
  // 1 is neither the start nor the end, 3, of "a\nb", so both keys are refused below.
  run.doc.cursor = 1;
  EXPECT_FALSE(run.press(Press::Down)) << "not at the end: a plain move";
  EXPECT_FALSE(run.press(Press::Up)) << "not at the start: a plain move";
  run.doc.cursor = 3;
  ASSERT_TRUE(run.press(Press::Down));
  EXPECT_EQ(run.doc.text, "c");
}

TEST(History, EntriesEqualToTheTextShownAreSkipped) {
  Session run({"a", "b", "b", "b"}, "b");
  // Starting after entry 3, Up passes 3, 2 and 1, which all read "b", and stops at 0.
  ASSERT_TRUE(run.press(Press::Up));
  EXPECT_EQ(run.doc.text, "a") << "the three b equal the draft";
  ASSERT_TRUE(run.press(Press::Down));
  EXPECT_EQ(run.doc.text, "b");
  // From entry 1, entries 2 and 3 show the same text and are passed over, which leads to the
  // draft.
  ASSERT_TRUE(run.press(Press::Down));
  EXPECT_EQ(run.doc.text, "b") << "the draft, never skipped";
  // The text "b" cannot tell the draft from an entry. The position can: 4 is one past the last of
  // four entries.
  EXPECT_EQ(run.history.position, 4u);
}

TEST(History, EditsToAnEntryAreKeptWhileTheRunLasts) {
  Session run({"one", "two"});
  run.press(Press::PageUp);
  run.press(Press::Text);
  insert_at_cursor(run.doc, "!");
  ASSERT_TRUE(run.press(Press::PageUp));
  EXPECT_EQ(run.doc.text, "one");
  ASSERT_TRUE(run.press(Press::PageDown));
  EXPECT_EQ(run.doc.text, "two!");
  EXPECT_EQ(run.entries, (EntryList{"one", "two"})) << "the caller's entries never change";
  // an edit undone is the entry again, not a kept copy
  replace_text(run.doc, "two");
  run.doc.cursor = 3;
  // Leaving the entry is the moment when its text is compared with the one given, and here they
  // are equal again.
  run.press(Press::PageUp);
  EXPECT_FALSE(run.history.kept.contains(1));
}

TEST(History, AStepRecordsOnlyTheBytesThatDiffer) {
  const std::string head(500, 'h');
  Session run({head + "old tail"}, head + "new tail");
  ASSERT_TRUE(run.press(Press::PageUp));
  EXPECT_EQ(run.doc.text, head + "old tail");
  // The 500 shared bytes in front and the shared " tail" are left out. The record holds "new", the
  // text that was replaced, and not the "old" now shown.
  EXPECT_EQ(run.doc.changes, (std::vector<TextChange>{{500, "new", 3}}));
}

TEST(History, WithoutEntriesNoKeySteps) {
  Session run({}, "x");
  for (Press key : {Press::Up, Press::Down, Press::PageUp, Press::PageDown}) EXPECT_FALSE(run.press(key));
  EXPECT_EQ(run.doc.text, "x");
}

}  // namespace
}  // namespace input

namespace input {
namespace {

TEST(EntryList, TextsPackedEndToEndComeBackAsGiven) {
  EntryList list = {"one", "", "three\nlines"};
  // The length is given because a view made from the bare literal would stop at the NUL, after 3
  // of the 10 bytes.
  list.push_back(std::string_view("nul\0inside", 10));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "one");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[2], "three\nlines");
  EXPECT_EQ(list[3], std::string_view("nul\0inside", 10));
  EXPECT_EQ(list.back(), list[3]);
  EntryList joined = {"first"};
  // Takes the entries from index 2 on, so "one" and the empty text stay behind.
  joined.append(list, 2);
  EXPECT_EQ(joined, (EntryList{"first", "three\nlines", std::string_view("nul\0inside", 10)}));
  // 4 is the list's size, the first index with no entry.
  joined.append(list, 4);  // nothing from past the end
  joined.append(EntryList{});
  EXPECT_EQ(joined.size(), 3u);
  EntryList empty;
  empty.append(list);
  // The empty text at index 1 must survive as an entry, though it adds no bytes to the packed
  // texts.
  EXPECT_EQ(empty, list);
}

}  // namespace
}  // namespace input

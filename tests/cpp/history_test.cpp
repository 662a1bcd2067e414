#include "input/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input {
namespace {

// The editor's view of one run: the text shown and the keys pressed.
struct Session {
  History history;
  EditBuffer buffer;
  CollapsedPastes pastes;

  explicit Session(std::vector<std::string> entries, std::string draft = "", std::size_t cursor = 0)
      : history(make_history(std::move(entries))), buffer{std::move(draft), cursor} {}

  // true when the key stepped; a key that did not is left to the caller
  bool press(Key key) {
    history_saw_key(history, key);
    return apply_history_key(history, buffer, pastes, key);
  }
};

TEST(History, UpAtTheStartStepsOlderWithTheCursorAtTheEnd) {
  Session run({"first", "two\nlines"}, "dr", 1);
  EXPECT_FALSE(run.press(Key::Up)) << "not at the start: a plain move";
  run.buffer.cursor = 0;
  ASSERT_TRUE(run.press(Key::Up));
  EXPECT_EQ(run.buffer.text, "two\nlines");
  EXPECT_EQ(run.buffer.cursor, 9u);
  // stepping: Up goes on from the last line of a multi-line entry
  ASSERT_TRUE(run.press(Key::Up));
  EXPECT_EQ(run.buffer.text, "first");
  EXPECT_FALSE(run.press(Key::Up)) << "no older entry";
  EXPECT_EQ(run.buffer.text, "first");
}

TEST(History, DownPastTheNewestBringsBackTheDraftWithItsPastesAndCursor) {
  Session run({"old"}, "draft text", 0);
  run.pastes = {{0, 5, "[label]"}};
  run.buffer.cursor = 0;
  ASSERT_TRUE(run.press(Key::Up));
  EXPECT_EQ(run.buffer.text, "old");
  EXPECT_TRUE(run.pastes.empty());
  ASSERT_TRUE(run.press(Key::Down));
  EXPECT_EQ(run.buffer.text, "draft text");
  EXPECT_EQ(run.buffer.cursor, 0u);
  EXPECT_EQ(run.pastes, (CollapsedPastes{{0, 5, "[label]"}}));
  EXPECT_FALSE(run.press(Key::Down)) << "the draft has nothing newer";
  EXPECT_FALSE(run.press(Key::PageDown));
}

TEST(History, DownStepsOnlyAtTheEndUnlessStepping) {
  Session run({"a\nb", "c"}, "");
  ASSERT_TRUE(run.press(Key::PageUp));
  ASSERT_TRUE(run.press(Key::PageUp));
  EXPECT_EQ(run.buffer.text, "a\nb");
  run.press(Key::Left);  // any other key ends the stepping
  run.buffer.cursor = 1;
  EXPECT_FALSE(run.press(Key::Down)) << "not at the end: a plain move";
  EXPECT_FALSE(run.press(Key::Up)) << "not at the start: a plain move";
  run.buffer.cursor = 3;
  ASSERT_TRUE(run.press(Key::Down));
  EXPECT_EQ(run.buffer.text, "c");
}

TEST(History, EntriesEqualToTheTextShownAreSkipped) {
  Session run({"a", "b", "b", "b"}, "b");
  ASSERT_TRUE(run.press(Key::Up));
  EXPECT_EQ(run.buffer.text, "a") << "the three b equal the draft";
  ASSERT_TRUE(run.press(Key::Down));
  EXPECT_EQ(run.buffer.text, "b");
  ASSERT_TRUE(run.press(Key::Down));
  EXPECT_EQ(run.buffer.text, "b") << "the draft, never skipped";
  EXPECT_EQ(run.history.position, 4u);
}

TEST(History, EditsToAnEntryAreKeptWhileTheRunLasts) {
  Session run({"one", "two"});
  run.press(Key::PageUp);
  run.press(Key::Text);
  insert_at_cursor(run.buffer, "!", run.pastes);
  ASSERT_TRUE(run.press(Key::PageUp));
  EXPECT_EQ(run.buffer.text, "one");
  ASSERT_TRUE(run.press(Key::PageDown));
  EXPECT_EQ(run.buffer.text, "two!");
  EXPECT_EQ(run.history.entries, (std::vector<std::string>{"one", "two"})) << "the caller's entries never change";
  // an edit undone is the entry again, not a kept copy
  run.buffer.text = "two";
  run.buffer.cursor = 3;
  run.press(Key::PageUp);
  EXPECT_FALSE(run.history.kept[1].has_value());
}

TEST(History, WithoutEntriesNoKeySteps) {
  Session run({}, "x");
  for (Key key : {Key::Up, Key::Down, Key::PageUp, Key::PageDown}) EXPECT_FALSE(run.press(key));
  EXPECT_EQ(run.buffer.text, "x");
}

}  // namespace
}  // namespace input

#include "input/undo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace input {
namespace {

struct Snapshot {
  std::string text;
  std::size_t cursor;
  CollapsedPastes pastes;
  std::size_t position;
  bool operator==(const Snapshot&) const = default;
};

struct Session {
  EditBuffer buffer;
  CollapsedPastes pastes;
  std::size_t position = 0;
  UndoLog log = make_undo_log(buffer, pastes, position);

  void type(std::string_view bytes) {
    insert_at_cursor(buffer, bytes, pastes);
    note_change(log, buffer, pastes, position, true);
  }
  void other() { note_change(log, buffer, pastes, position, false); }
  bool undo() { return undo_last(log, buffer, pastes, position); }
  Snapshot now() const { return {buffer.text, buffer.cursor, pastes, position}; }
};

TEST(Undo, TypingIsOneChangeUntilAnotherKeyOrAMove) {
  Session run;
  run.type("h");
  run.type("i");
  run.type(" ");
  run.buffer.cursor = 1;  // a move
  run.other();
  run.type("a");
  run.type("a");
  EXPECT_EQ(run.buffer.text, "haai ");
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"hi ", 1, {}, 0}));
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"", 0, {}, 0}));
  EXPECT_FALSE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"", 0, {}, 0}));
}

TEST(Undo, TypedBytesEqualToTheirNeighboursJoinTheRun) {
  Session run;
  run.buffer = {"xaay", 2};
  run.log = make_undo_log(run.buffer, run.pastes, 0);
  run.type("a");
  run.type("a");
  EXPECT_EQ(run.log.steps.size(), 1u);
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"xaay", 2, {}, 0}));
}

TEST(Undo, BringsBackPastesAndHistoryPositionAndDropsLoadingRecords) {
  Session run;
  run.buffer = {"ab[...]", 7};
  run.pastes = {{2, 5, std::string(loading_label)}, };
  run.log = make_undo_log(run.buffer, run.pastes, 3);
  run.position = 3;
  // a history step: the whole text replaced
  run.buffer = {"older", 5};
  run.pastes = {{0, 5, "[5 chars]"}};
  run.position = 1;
  run.other();
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"ab[...]", 7, {}, 3})) << "the read behind the loading record is over";
}

TEST(Undo, ChangesNotNotedAreNotedFirst) {
  Session run;
  run.type("abc");
  run.buffer.text.erase(1, 1);  // a deletion the caller did not note
  run.buffer.cursor = 1;
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"abc", 3, {}, 0}));
}

TEST(Undo, KeepsTheLastThousandChanges) {
  Session run;
  for (int i = 0; i < 1005; ++i) {
    run.type("x");
    run.other();
    run.buffer.cursor = 0;  // each character its own change
    run.other();
  }
  EXPECT_EQ(run.log.steps.size(), undo_limit);
  int undone = 0;
  while (run.undo()) ++undone;
  EXPECT_EQ(undone, 1000);
  EXPECT_EQ(run.buffer.text, "xxxxx");
}

// Random edits of every kind, each noted, now and then with the bound below
// which the caller knows the text is unchanged (as the editor gives it);
// undoing them all must pass back through every state in reverse, exactly.
TEST(Undo, RandomEditsUndoneRetraceEveryState) {
  std::mt19937 rng(18);
  for (int round = 0; round < 50; ++round) {
    Session run;
    std::vector<Snapshot> states{run.now()};
    bool typing = false;
    for (int op = 0; op < 60; ++op) {
      const std::size_t size = run.buffer.text.size();
      const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n + 1)); };
      switch (rng() % 5) {
        case 0:
        case 1: {  // typing at the cursor, an alphabet small enough to repeat bytes
          const std::string bytes(1 + rng() % 3, "ab\n"[rng() % 3]);
          run.buffer.cursor = std::min(run.buffer.cursor, size);
          const std::size_t at = run.buffer.cursor;
          insert_at_cursor(run.buffer, bytes, run.pastes);
          note_change(run.log, run.buffer, run.pastes, run.position, true, rng() % 2 ? at : 0);
          if (typing) states.pop_back();  // joins the run
          typing = true;
          break;
        }
        case 2: {  // a deletion
          const std::size_t a = pick(size);
          const std::size_t b = a + pick(size - a);
          run.pastes.clear();
          run.buffer.text.erase(a, b - a);
          run.buffer.cursor = a;
          note_change(run.log, run.buffer, run.pastes, run.position, false, rng() % 2 ? a : 0);
          typing = false;
          break;
        }
        case 3: {  // a move
          run.buffer.cursor = pick(size);
          note_change(run.log, run.buffer, run.pastes, run.position, false,
                      rng() % 2 ? std::string::npos : std::size_t{0});
          typing = false;
          break;
        }
        case 4: {  // a whole new text with a paste over part of it, at another history position
          std::string text(pick(8), 'a');
          run.pastes.clear();
          if (!text.empty()) run.pastes.push_back({0, pick(text.size()), "[p]"});
          run.buffer = {text, text.size()};
          run.position = pick(5);
          run.other();
          typing = false;
          break;
        }
      }
      if (states.back().text == run.buffer.text && states.back().pastes == run.pastes) {
        // no change of text or pastes: no step, the latest state just moved
        states.back() = run.now();
        continue;
      }
      states.push_back(run.now());
    }
    // the state after the last key is not a state undo brings back
    for (std::size_t i = states.size() - 1; i-- > 0;) {
      ASSERT_TRUE(run.undo()) << "round " << round << " state " << i;
      ASSERT_EQ(run.now(), states[i]) << "round " << round << " state " << i;
    }
    EXPECT_FALSE(run.undo());
  }
}

}  // namespace
}  // namespace input

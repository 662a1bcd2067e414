#include "input/document/undo.h"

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
  Document doc;
  std::size_t position = 0;
  UndoLog log = make_undo_log(doc, position);

  // as the run does after each key: the key's changes handed over, then noted
  void note(bool typed) {
    add_changes(log, take_changes(doc));
    note_change(doc, log, position, typed);
  }
  void type(std::string_view bytes) {
    insert_at_cursor(doc, bytes);
    note(true);
  }
  void other() { note(false); }
  // The changes of earlier keys were handed over after each (noted or not,
  // as while a clipboard read is on its way); the reverts are undo's own:
  // the run hands them to nobody.
  bool undo() {
    add_changes(log, take_changes(doc));
    const bool undone = undo_last(doc, log, position);
    take_changes(doc);
    return undone;
  }
  Snapshot now() const { return {doc.text, doc.cursor, doc.pastes, position}; }
};

TEST(Undo, TypingIsOneChangeUntilAnotherKeyOrAMove) {
  Session run;
  run.type("h");
  run.type("i");
  run.type(" ");
  run.doc.cursor = 1;  // a move
  run.other();
  run.type("a");
  run.type("a");
  EXPECT_EQ(run.doc.text, "haai ");
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"hi ", 1, {}, 0}));
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"", 0, {}, 0}));
  EXPECT_FALSE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"", 0, {}, 0}));
}

TEST(Undo, TypedBytesEqualToTheirNeighboursJoinTheRun) {
  Session run;
  run.doc = {"xaay", 2};
  run.log = make_undo_log(run.doc, 0);
  run.type("a");
  run.type("a");
  EXPECT_EQ(run.log.steps.size(), 1u);
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"xaay", 2, {}, 0}));
}

TEST(Undo, BringsBackPastesAndHistoryPositionAndDropsLoadingPastes) {
  Session run;
  run.doc = {"ab[...]", 7, {loading_paste(2, 5)}};
  run.log = make_undo_log(run.doc, 3);
  run.position = 3;
  // a history step: the whole text replaced
  replace_text(run.doc, "older");
  run.doc.cursor = 5;
  run.doc.pastes = {{0, 5, "[5 chars]"}};
  run.position = 1;
  run.other();
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"ab[...]", 7, {}, 3})) << "the read behind the loading collapsed paste is over";
}

TEST(Undo, ChangesNotNotedAreNotedFirst) {
  Session run;
  run.type("abc");
  erase_range(run.doc, 1, 2);  // a deletion the caller did not note
  run.doc.cursor = 1;
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"abc", 3, {}, 0}));
}

TEST(Undo, StepsHoldTheBufferChangesNotTheText) {
  Session run;
  run.doc = {std::string(1000, 'x') + "tail", 1000};
  run.log = make_undo_log(run.doc, 0);
  run.type("a");
  run.type("bc");
  erase_range(run.doc, 0, 2);
  run.doc.cursor = 0;
  run.other();
  replace_text(run.doc, std::string(998, 'x') + "abc" + "TAIL");  // a whole text, as a history step gives
  run.other();
  ASSERT_EQ(run.log.steps.size(), 3u);
  EXPECT_EQ(run.log.steps[0].changes, (std::vector<TextChange>{{1000, "", 3}})) << "typing joined";
  EXPECT_EQ(run.log.steps[1].changes, (std::vector<TextChange>{{0, "xx", 0}}));
  EXPECT_EQ(run.log.steps[2].changes, (std::vector<TextChange>{{1001, "tail", 4}})) << "only what differs";
  EXPECT_TRUE(run.doc.changes.empty()) << "taken by the log";
  ASSERT_TRUE(run.undo());
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{std::string(1000, 'x') + "abctail", 1003, {}, 0}));
  run.doc.cursor = 0;
  run.other();  // the reverts are no step: a move after an undo adds none
  EXPECT_EQ(run.log.steps.size(), 1u);
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{std::string(1000, 'x') + "tail", 1000, {}, 0}));
  EXPECT_FALSE(run.undo());
}

TEST(Undo, ChangesThatCancelOutAreNoStep) {
  Session run;
  run.type("ab");
  run.doc.cursor = 1;
  insert_at_cursor(run.doc, "[...]");  // a clipboard read's placeholder
  replace_bytes(run.doc, 1, 5, "");                 // and the empty text that landed in it
  run.other();
  EXPECT_EQ(run.log.steps.size(), 1u);
  ASSERT_TRUE(run.undo());
  EXPECT_EQ(run.now(), (Snapshot{"", 0, {}, 0}));
}

TEST(Undo, KeepsTheLastThousandChanges) {
  Session run;
  for (int i = 0; i < 1005; ++i) {
    run.type("x");
    run.other();
    run.doc.cursor = 0;  // each character its own change
    run.other();
  }
  EXPECT_EQ(run.log.steps.size(), undo_limit);
  int undone = 0;
  while (run.undo()) ++undone;
  EXPECT_EQ(undone, 1000);
  EXPECT_EQ(run.doc.text, "xxxxx");
}

// Random edits of every kind, each noted (some of several changes, as the
// keys during a clipboard read make), with undos among them; undoing them all
// must pass back through every state in reverse, exactly.
TEST(Undo, RandomEditsUndoneRetraceEveryState) {
  std::mt19937 rng(18);
  for (int round = 0; round < 50; ++round) {
    Session run;
    std::vector<Snapshot> states{run.now()};
    bool typing = false;
    for (int op = 0; op < 60; ++op) {
      const std::size_t size = run.doc.text.size();
      const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n + 1)); };
      switch (rng() % 7) {
        case 0:
        case 1: {  // typing at the cursor, an alphabet small enough to repeat bytes
          const std::string bytes(1 + rng() % 3, "ab\n"[rng() % 3]);
          run.doc.cursor = std::min(run.doc.cursor, size);
          insert_at_cursor(run.doc, bytes);
          run.note(true);
          if (typing) states.pop_back();  // joins the run
          typing = true;
          break;
        }
        case 2: {  // a deletion
          const std::size_t a = pick(size);
          const std::size_t b = a + pick(size - a);
          run.doc.pastes.clear();
          erase_range(run.doc, a, b);
          run.doc.cursor = a;
          run.note(false);
          typing = false;
          break;
        }
        case 3: {  // a move
          run.doc.cursor = pick(size);
          run.note(false);
          typing = false;
          break;
        }
        case 4: {  // a whole new text with a paste over part of it, at another history position
          std::string text(pick(8), 'a');
          run.doc.pastes.clear();
          if (!text.empty()) run.doc.pastes.push_back({0, pick(text.size()), "[p]"});
          replace_text(run.doc, text);
          run.doc.cursor = text.size();
          run.position = pick(5);
          run.other();
          typing = false;
          break;
        }
        case 5: {  // several changes, one step
          for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
            const std::size_t at = pick(run.doc.text.size());
            replace_bytes(run.doc, at, pick(3), std::string(pick(3), "ab"[rng() % 2]));
          }
          run.doc.pastes.clear();
          run.doc.cursor = pick(run.doc.text.size());
          run.other();
          typing = false;
          break;
        }
        case 6: {  // an undo: back to the state before the newest step
          const bool undone = run.undo();
          ASSERT_EQ(undone, states.size() > 1);
          if (undone) states.pop_back();
          ASSERT_EQ(run.now(), states.back()) << "round " << round << " op " << op;
          typing = false;
          continue;
        }
      }
      if (states.back().text == run.doc.text && states.back().pastes == run.doc.pastes) {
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

/*
 * Checks the editing actions in two ways. Tables run one action on a small document and compare
 * the text, the cursor and the collapsed pastes, with positions counted in bytes. A long random
 * walk then mixes inserts, pastes and actions on one document and checks its invariants after each
 * step. In the tables P and Q stand for bytes covered by a paste, which lets a row show whether a
 * deletion cut into one or only shifted it.
 */
#include "input/document/editing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "input/text/text_units.h"

namespace input {

// gtest finds this through the argument's namespace, so it has to stay outside the unnamed one.
// Failure messages then show positions instead of raw bytes.
void PrintTo(const CollapsedPaste& r, std::ostream* os) { *os << "{" << r.start << ", " << r.length << "}"; }

namespace {

// Vertical moves measure columns with wcwidth, which follows LC_CTYPE.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using Action = void (*)(Document&);

// Rows fill the fields by position: the name, the document before, then the document wanted. In
// {"ascii", "abc", 3, {}, "ab", 2, {}} the cursor goes from 3 to 2 and there are no pastes on
// either side.
struct Case {
  std::string_view name;
  std::string text;
  std::size_t cursor;
  CollapsedPastes pastes;
  std::string want_text;
  std::size_t want_cursor;
  CollapsedPastes want_pastes;
};

CollapsedPaste paste(std::size_t start, std::size_t length) { return {start, length, "[p]"}; }

// Each row gets a fresh Document, so rows don't affect one another. The checks are EXPECTs
// labelled with the row's name, so one failing row doesn't hide the rest.
void run_cases(Action action, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Document doc{c.text, c.cursor, c.pastes};
    action(doc);
    EXPECT_EQ(doc.text, c.want_text) << c.name;
    EXPECT_EQ(doc.cursor, c.want_cursor) << c.name;
    EXPECT_EQ(doc.pastes, c.want_pastes) << c.name;
  }
}

// "ab" + a 4-byte paste + "cd": the common fixture for the paste boundaries.
const std::string ab_p_cd = "abPPPPcd";

// A grapheme goes as a whole whatever its byte length: e plus two 2-byte marks is 5 bytes, so the
// cursor drops from 5 to 0. Erasing in front of a paste must also shift it: taking "b" from
// "abPPPPcd" moves the paste from 2 to 1. Right after a paste nothing happens.
TEST(DeleteGraphemeBefore, RemovesOneGraphemeButNeverAPaste) {
  run_cases(delete_grapheme_before, {
      {"ascii", "abc", 3, {}, "ab", 2, {}},
      {"start of text", "abc", 0, {}, "abc", 0, {}},
      {"both bytes of e-acute", "a\xc3\xa9", 3, {}, "a", 1, {}},
      {"base with two marks", "e\u0301\u0301x", 5, {}, "x", 0, {}},
      {"CR LF together", "a\r\n", 3, {}, "a", 1, {}},
      {"right after a paste", ab_p_cd, 6, {paste(2, 4)}, ab_p_cd, 6, {paste(2, 4)}},
      {"right before a paste", ab_p_cd, 2, {paste(2, 4)}, "aPPPPcd", 1, {paste(1, 4)}},
      {"one past a paste", ab_p_cd, 7, {paste(2, 4)}, "abPPPPd", 6, {paste(2, 4)}},
      // the grapheme e + U+0301 straddles the paste's start: erasing it would cut the paste
      {"grapheme reaching into a paste", "xe\u0301z", 4, {paste(2, 2)}, "xe\u0301z", 4, {paste(2, 2)}},
  });
}

// The cursor stays where it is and the text closes up behind it. With the cursor at 1, erasing "b"
// brings the paste from 2 to 1, so it now starts right at the cursor.
TEST(DeleteGraphemeAfter, RemovesOneGraphemeButNeverAPaste) {
  run_cases(delete_grapheme_after, {
      {"ascii", "abc", 0, {}, "bc", 0, {}},
      {"end of text", "abc", 3, {}, "abc", 3, {}},
      {"both bytes of e-acute", "\xc3\xa9" "a", 0, {}, "a", 0, {}},
      {"right before a paste", ab_p_cd, 2, {paste(2, 4)}, ab_p_cd, 2, {paste(2, 4)}},
      {"collapsed pastes after move back", ab_p_cd, 1, {paste(2, 4)}, "aPPPPcd", 1, {paste(1, 4)}},
      {"right after a paste", ab_p_cd, 6, {paste(2, 4)}, "abPPPPd", 6, {paste(2, 4)}},
  });
}

// Blanks next to the cursor go together with the word before them, and a newline counts as a
// blank: "ab cd  " loses 4 bytes and the cursor goes from 7 to 3. Right after a paste, its bytes
// and its entry go together, so the cursor drops from 6 to 2. A zero-length paste at the cursor
// loses just its entry, as it covers no text.
TEST(DeleteWordBefore, RemovesAPasteOrBlanksAndAWord) {
  run_cases(delete_word_before, {
      {"word", "ab cd", 5, {}, "ab ", 3, {}},
      {"word then blanks", "ab cd  ", 7, {}, "ab ", 3, {}},
      {"multibyte word whole", "w\xc3\xb6rld", 6, {}, "", 0, {}},
      {"across a newline", "ab\ncd\n", 6, {}, "ab\n", 3, {}},
      {"start of text", "ab", 0, {}, "ab", 0, {}},
      {"right after a paste", ab_p_cd, 6, {paste(2, 4)}, "abcd", 2, {}},
      {"paste removed, a later one moves", "PPxQQ", 2, {paste(0, 2), paste(3, 2)}, "xQQ", 0, {paste(1, 2)}},
      {"between adjacent pastes", "PPQQQ", 2, {paste(0, 2), paste(2, 3)}, "QQQ", 0, {paste(0, 3)}},
      {"word stops at a paste", "ab PPPPcd", 9, {paste(3, 4)}, "ab PPPP", 7, {paste(3, 4)}},
      {"blanks stop at a paste", "PPPP  ", 6, {paste(0, 4)}, "PPPP", 4, {paste(0, 4)}},
      {"paste starting at the cursor", "ab cdPPPP", 5, {paste(5, 4)}, "ab PPPP", 3, {paste(3, 4)}},
      {"empty collapsed paste at the cursor", "ab", 2, {paste(2, 0)}, "ab", 2, {}},
  });
}

// Here the blanks come first and the word after them: "  ab cd" loses 4 bytes and keeps the blank
// before "cd". Pastes further on shift by the bytes removed; erasing "cd" from "ab cdQQ" moves the
// paste from 5 to 3.
TEST(DeleteWordAfter, RemovesAPasteOrBlanksAndAWord) {
  run_cases(delete_word_after, {
      {"blanks and word", "  ab cd", 0, {}, " cd", 0, {}},
      {"word", "ab cd", 0, {}, " cd", 0, {}},
      {"multibyte word whole", "w\xc3\xb6rld x", 0, {}, " x", 0, {}},
      {"end of text", "ab", 2, {}, "ab", 2, {}},
      {"right before a paste", ab_p_cd, 2, {paste(2, 4)}, "abcd", 2, {}},
      {"between adjacent pastes", "PPQQQ", 2, {paste(0, 2), paste(2, 3)}, "PPQQQ", 2, {paste(0, 2), paste(2, 3)}},
      {"word stops at a paste", "abPPPP", 0, {paste(2, 4)}, "PPPP", 0, {paste(0, 4)}},
      {"right after a paste", "PPPP cd x", 4, {paste(0, 4)}, "PPPP x", 4, {paste(0, 4)}},
      {"later collapsed paste moves back", "ab cdQQ", 3, {paste(5, 2)}, "ab QQ", 3, {paste(3, 2)}},
  });
}

// The cut runs from the cursor back to the nearer of the line start and the end of the last paste
// before it. With a paste over bytes 2 to 6 and the cursor at 8, only "cd" goes and the cursor
// lands on 6. At a line start the newline before the cursor is kept, so lines are not joined.
TEST(DeleteToLineStart, StopsAtTheLineStartOrTheLastPaste) {
  run_cases(delete_to_line_start, {
      {"second line", "ab\ncd", 5, {}, "ab\n", 3, {}},
      {"mid line", "ab\ncdef", 5, {}, "ab\nef", 3, {}},
      {"at a line start", "ab\ncd", 3, {}, "ab\ncd", 3, {}},
      {"start of text", "ab", 0, {}, "ab", 0, {}},
      {"only after the paste", ab_p_cd, 8, {paste(2, 4)}, "abPPPP", 6, {paste(2, 4)}},
      {"right after a paste", ab_p_cd, 6, {paste(2, 4)}, ab_p_cd, 6, {paste(2, 4)}},
      {"later collapsed paste moves back", "abc\nPP", 3, {paste(4, 2)}, "\nPP", 0, {paste(1, 2)}},
      // the newline inside the paste is no line break: the line starts at 0
      {"newline inside a paste", "a\n\ncd", 5, {paste(1, 2)}, "a\n\n", 3, {paste(1, 2)}},
  });
}

// The cursor keeps its position in each row, and the newline that ends the line survives. From 1
// in "abc\nPP" the two bytes "bc" go, so the paste on the next line moves from 4 to 2.
TEST(DeleteToLineEnd, StopsAtTheLineEndOrTheFirstPaste) {
  run_cases(delete_to_line_end, {
      {"first line", "ab\ncd", 0, {}, "\ncd", 0, {}},
      {"at a line end", "ab\ncd", 2, {}, "ab\ncd", 2, {}},
      {"end of text", "ab", 2, {}, "ab", 2, {}},
      {"only before the paste", ab_p_cd, 0, {paste(2, 4)}, "PPPPcd", 0, {paste(0, 4)}},
      {"right before a paste", ab_p_cd, 2, {paste(2, 4)}, ab_p_cd, 2, {paste(2, 4)}},
      {"after a paste", ab_p_cd + "\nx", 6, {paste(2, 4)}, "abPPPP\nx", 6, {paste(2, 4)}},
      {"later collapsed paste moves back", "abc\nPP", 1, {paste(4, 2)}, "a\nPP", 1, {paste(2, 2)}},
  });
}

TEST(MoveWord, LeftAndRightStopAtWordsAndUnits) {
  const Action left = move_word_left;
  const Action right = move_word_right;
  // Leftward moves end at the start of a word. Offsets are bytes: six Cyrillic letters of 2 bytes
  // and a blank put the start of the second word at 13.
  run_cases(left, {
      {"previous word", "ab cd", 5, {}, "ab cd", 3, {}},
      {"over blanks", "ab cd", 3, {}, "ab cd", 0, {}},
      {"only blanks", "  \n ", 4, {}, "  \n ", 0, {}},
      {"a word in any script", "w\xc3\xb6rld", 6, {}, "w\xc3\xb6rld", 0, {}},
      {"Cyrillic words", "\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", 19, {},
       "\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", 13, {}},
      {"CJK and marks are word graphemes", "ab \u4e2d\u6587e\u0301", 12, {}, "ab \u4e2d\u6587e\u0301", 3, {}},
      {"a paste after a word ends the move past it", "abPPPPcd", 8, {paste(2, 4)}, "abPPPPcd", 2, {paste(2, 4)}},
      {"start of text", "ab", 0, {}, "ab", 0, {}},
      {"paste is a stop", "ab PPPP", 7, {paste(3, 4)}, "ab PPPP", 3, {paste(3, 4)}},
  });
  // Rightward moves end after a word, not at the start of the next: "  ab cd" goes from 0 to 4.
  run_cases(right, {
      {"after the next word", "  ab cd", 0, {}, "  ab cd", 4, {}},
      {"from inside a word", "ab cd", 1, {}, "ab cd", 2, {}},
      {"end of text", "ab", 2, {}, "ab", 2, {}},
      {"a word in any script", "w\xc3\xb6rld x", 0, {}, "w\xc3\xb6rld x", 6, {}},
      {"Greek words", "\u03b1\u03b2 \u03b3", 0, {}, "\u03b1\u03b2 \u03b3", 4, {}},
      {"paste is a stop", "PPPP ab", 0, {paste(0, 4)}, "PPPP ab", 4, {paste(0, 4)}},
      // the blank before a paste is crossed together with it
      {"blank before a paste", "ab PPPP", 2, {paste(3, 4)}, "ab PPPP", 7, {paste(3, 4)}},
  });
}

TEST(MoveVertical, KeepsTheColumn) {
  ASSERT_TRUE(utf8_locale);
  const Action up = move_up;
  const Action down = move_down;
  run_cases(up, {
      {"first line goes to 0", "abc\nd", 2, {}, "abc\nd", 0, {}},
      {"into a longer line", "wxyz\nabc", 8, {}, "wxyz\nabc", 3, {}},
      {"into a shorter line", "ab\nabc", 6, {}, "ab\nabc", 2, {}},
      {"into an empty line", "\nabc", 3, {}, "\nabc", 0, {}},
      // 中 is two columns: the second would cross column 3, so the cursor stops before it
      {"wide grapheme not entered", "\u4e2d\u4e2d\nabc", 10, {}, "\u4e2d\u4e2d\nabc", 3, {}},
      {"marks take no column", "abc\ne\u0301x", 8, {}, "abc\ne\u0301x", 2, {}},
      // the line above holds a paste with a newline in it; the walk stops there, inside the paste
      {"out of a paste to the nearer edge", "x\nPP\nPPyz\nabcd", 14, {paste(2, 5)}, "x\nPP\nPPyz\nabcd", 2,
       {paste(2, 5)}},
  });
  // A column that falls inside a paste goes to the nearer edge. The paste covers 8 to 12 and its
  // line starts at 7: column 2 is byte 9 and goes to 8, column 3 is byte 10, a tie, and goes to 8,
  // column 4 is byte 11 and goes to 12.
  run_cases(down, {
      {"last line goes to the end", "a\nbcd", 3, {}, "a\nbcd", 5, {}},
      {"single line", "abc", 1, {}, "abc", 3, {}},
      {"keeps the column", "abc\nwxyz", 2, {}, "abc\nwxyz", 6, {}},
      {"column from a wide grapheme", "\u4e2dx\nabcd", 4, {}, "\u4e2dx\nabcd", 8, {}},
      {"paste, nearer is start", "abcdef\nxPPPPy", 2, {paste(8, 4)}, "abcdef\nxPPPPy", 8, {paste(8, 4)}},
      {"paste, tie goes to start", "abcdef\nxPPPPy", 3, {paste(8, 4)}, "abcdef\nxPPPPy", 8, {paste(8, 4)}},
      {"paste, nearer is end", "abcdef\nxPPPPy", 4, {paste(8, 4)}, "abcdef\nxPPPPy", 12, {paste(8, 4)}},
  });
}

// Any mix of actions keeps the document sound: the cursor inside the text and
// never strictly inside a paste, the pastes ordered, disjoint, inside the text
// and still over the very bytes they were made from.
TEST(EditingInvariants, RandomActionsKeepCursorAndPastesSound) {
  ASSERT_TRUE(utf8_locale);
  // The fixed seed makes a failing step repeatable. Taking remainders of the engine's output,
  // rather than using a library distribution, keeps the choices from depending on the standard
  // library.
  std::mt19937 rng(20240611);
  // Joining marks, half of a flag pair and malformed UTF-8 are included on purpose: pieces
  // inserted side by side can merge into one grapheme, even across a paste's edge.
  const std::string_view pieces[] = {"a",  "b",  " ",        "\t",           "\n",       "\r\n", "\xc3\xa9",
                                     "\xcc\x81", "\u200d", "\U0001F1E6", "\u4e2d", "\xff", "\x80", "\xe2\x82",
                                     "word", "\U0001F44D\U0001F3FD"};
  // The lambdas capture nothing, so they convert to the plain function pointer type. They wrap
  // functions that return a position instead of changing the document.
  const Action actions[] = {
      delete_grapheme_before,
      delete_grapheme_after,
      delete_word_before,
      delete_word_after,
      delete_to_line_start,
      delete_to_line_end,
      move_word_left,
      move_word_right,
      move_up,
      move_down,
      [](Document& d) { d.cursor = prev_cursor_stop(d, d.cursor); },
      [](Document& d) { d.cursor = next_cursor_stop(d, d.cursor); },
      [](Document& d) { d.cursor = line_start(d, d.cursor); },
      [](Document& d) { d.cursor = line_end(d, d.cursor); },
      [](Document& d) { d.cursor = 0; },
      [](Document& d) { d.cursor = d.text.size(); },
  };

  Document doc;
  int pastes_made = 0;
  for (int step = 0; step < 4000; ++step) {
    // Starting over drops the cursor and pastes along with the text, so no entry is left pointing
    // past the end.
    if (doc.text.size() > 300) doc = {};
    // Of ten rolls, 0 to 2 insert a piece, 3 makes a paste and the other six run an action.
    const unsigned roll = rng() % 10;
    std::string what;
    if (roll < 3) {
      const std::string_view piece = pieces[rng() % std::size(pieces)];
      what = "insert " + testing::PrintToString(std::string(piece));
      insert_at_cursor(doc, piece);
    } else if (roll == 3) {
      // a landed paste: its bytes go in at the cursor and a collapsed paste covers them
      std::string bytes;
      for (unsigned k = rng() % 4; k-- > 0;) bytes += pieces[rng() % std::size(pieces)];
      // The running number makes each paste's bytes distinct, so a paste that slipped onto
      // another's text can't match by chance. It also means a paste is never empty and has a
      // newline inside it.
      bytes += "\n#" + std::to_string(pastes_made++);
      what = "paste " + testing::PrintToString(bytes);
      // Saved before the insert, because the paste has to be recorded from where its first byte
      // went in.
      const std::size_t at = doc.cursor;
      insert_at_cursor(doc, bytes);
      add_collapsed_paste(doc, at, bytes.size(), bytes);
    } else {
      const std::size_t which = rng() % std::size(actions);
      what = "action " + std::to_string(which);
      actions[which](doc);
    }

    // Built after the step, so the text shown is the result, not the input.
    const std::string where =
        "step " + std::to_string(step) + " after " + what + " on " + testing::PrintToString(doc.text);
    ASSERT_LE(doc.cursor, doc.text.size()) << where;
    for (std::size_t k = 0; k < doc.pastes.size(); ++k) {
      const CollapsedPaste& r = doc.pastes[k];
      // Checked before the substr below, which throws when the start lies past the end of the
      // text.
      ASSERT_LE(r.end(), doc.text.size()) << where;
      // Both comparisons are strict, so the cursor may rest on either edge: for a paste over 2 to
      // 6, positions 2 and 6 pass while 3, 4 and 5 fail.
      ASSERT_FALSE(r.start < doc.cursor && doc.cursor < r.end()) << where << " cursor " << doc.cursor;
      if (k > 0) {
        // Equality is allowed, since adjacent pastes may touch without overlapping.
        ASSERT_LE(doc.pastes[k - 1].end(), r.start) << where;
      }
      // the label holds the bytes the collapsed paste was made over: a cut or a slip shows here
      ASSERT_EQ(doc.text.substr(r.start, r.length), r.label) << where;
    }
  }
  // One roll in ten over 4000 steps gives about 400 pastes; falling to 100 would mean the walk
  // hardly tested them.
  EXPECT_GT(pastes_made, 100);
}

}  // namespace
}  // namespace input

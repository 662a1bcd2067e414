#include "input/run/modes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using Rows = std::vector<std::string>;

KeyEvent k(Key key) { return KeyEvent{key, {}}; }
KeyEvent text(std::string t) { return KeyEvent{Key::Text, std::move(t)}; }

TEST(Modes, WhatBecomesOfEachKey) {
  struct {
    KeyEvent key;
    ModeEnd search, menu;
  } cases[] = {
      {text("a"), ModeEnd::Stay, ModeEnd::AcceptAndPass},  // the query / typing goes on after the candidate
      {k(Key::Backspace), ModeEnd::Stay, ModeEnd::AcceptAndPass},
      {k(Key::CtrlR), ModeEnd::Stay, ModeEnd::AcceptAndPass},
      {k(Key::CtrlS), ModeEnd::Stay, ModeEnd::AcceptAndPass},
      {k(Key::Tab), ModeEnd::AcceptAndPass, ModeEnd::Stay},
      {k(Key::ShiftTab), ModeEnd::AcceptAndPass, ModeEnd::Stay},
      {k(Key::Up), ModeEnd::AcceptAndPass, ModeEnd::Stay},
      {k(Key::Down), ModeEnd::AcceptAndPass, ModeEnd::Stay},
      {k(Key::Enter), ModeEnd::Accept, ModeEnd::Accept},  // never a submit
      {k(Key::Escape), ModeEnd::Cancel, ModeEnd::Cancel},
      {k(Key::CtrlG), ModeEnd::Cancel, ModeEnd::Cancel},
      {k(Key::CtrlC), ModeEnd::CancelAndPass, ModeEnd::AcceptAndPass},
      {k(Key::CtrlZ), ModeEnd::Pass, ModeEnd::Pass},
      {k(Key::Left), ModeEnd::AcceptAndPass, ModeEnd::AcceptAndPass},
      {k(Key::Home), ModeEnd::AcceptAndPass, ModeEnd::AcceptAndPass},
      {k(Key::CtrlD), ModeEnd::AcceptAndPass, ModeEnd::AcceptAndPass},
      {KeyEvent{Key::BracketedPaste, "pasted"}, ModeEnd::AcceptAndPass, ModeEnd::AcceptAndPass},
      // nothing a person chose
      {k(Key::Unrecognized), ModeEnd::Stay, ModeEnd::Stay},
  };
  const EntryList entries = {"one", "two"};
  for (const auto& c : cases) {
    SearchMode search(entries);
    EXPECT_EQ(search.on_key(c.key), c.search) << static_cast<int>(c.key.key);
    Document doc{"x /h", 4};
    MenuMode menu(open_menu(doc, 2, {"/help", "/hello"}));
    EXPECT_EQ(menu.on_key(c.key, doc), c.menu) << static_cast<int>(c.key.key);
  }
}

TEST(Modes, TheSearchShowsTheEntryWithItsMatchAndTheLineUnderIt) {
  const EntryList entries = {"git push", "make"};
  SearchMode search(entries);
  ViewportCache cache;
  const Document doc{"draft", 5};
  Frame frame = frame_with_mode(cache, "> ", doc, search, 80, 24);
  EXPECT_EQ(frame.rows, (Rows{"> draft", "search: "}));
  EXPECT_EQ(frame.cursor_row, 0u);
  EXPECT_EQ(frame.cursor_col, 8u);
  for (const char* c : {"p", "u"}) search.on_key(text(c));
  frame = frame_with_mode(cache, "> ", doc, search, 80, 24);
  EXPECT_EQ(frame.rows, (Rows{"> git \x1b[1;31mpu\x1b[22;39msh", "search: pu"}));
  EXPECT_EQ(frame.cursor_col, 7u);
  // a window of one row keeps the cursor's
  frame = frame_with_mode(cache, "> ", doc, search, 80, 1);
  EXPECT_EQ(frame.rows, (Rows{"> git \x1b[1;31mpu\x1b[22;39msh"}));
}

TEST(Modes, TheSearchShowsAnEntrysCollapsedPastesAsTheirLabels) {
  const EntryList entries = {"see PASTEDTEXT and more"};
  const std::vector<EntryPastes> pastes = {{0, {{4, 10, "[paste]"}}}};
  SearchMode search(entries, pastes);
  ViewportCache cache;
  const Document doc;
  // a match before the paste is marked; the label keeps its place after the marks
  search.on_key(text("se"));
  Frame frame = frame_with_mode(cache, "> ", doc, search, 80, 24);
  EXPECT_EQ(frame.rows, (Rows{"> [1;31mse[22;39me [paste] and more", "search: se"}));
  EXPECT_EQ(frame.cursor_col, 3u);  // columns count from 1
  // a match after it: the label stands before the marks
  search.on_key(k(Key::Backspace));
  search.on_key(k(Key::Backspace));
  search.on_key(text("more"));
  frame = frame_with_mode(cache, "> ", doc, search, 80, 24);
  EXPECT_EQ(frame.rows, (Rows{"> see [paste] and [1;31mmore[22;39m", "search: more"}));
  // a match inside the paste: its label, unmarked, the cursor before it
  for (int i = 0; i < 4; ++i) search.on_key(k(Key::Backspace));
  search.on_key(text("dte"));
  frame = frame_with_mode(cache, "> ", doc, search, 80, 24);
  EXPECT_EQ(frame.rows, (Rows{"> see [paste] and more", "search: dte"}));
  EXPECT_EQ(frame.cursor_col, 7u);
}

TEST(Modes, TheMenuTakesTheRowsLeftUnderTheText) {
  Document doc{"a b c d e f g h /w", 18};
  Candidates words;
  for (char c = 'a'; c <= 'f'; ++c) words.push_back(std::string("/w") + c);
  MenuMode menu(open_menu(doc, 16, words));
  ViewportCache cache;
  // four rows: the text's last row and three of the menu
  Frame frame = frame_with_mode(cache, "> ", doc, menu, 12, 4);
  EXPECT_EQ(frame.rows, (Rows{"f g h /w", "  /wa", "  /wb", "  /wc"}));
  EXPECT_EQ(frame.cursor_row, 0u);
  for (int i = 0; i < 5; ++i) menu.on_key(k(Key::Tab), doc);
  EXPECT_EQ(doc.text, "a b c d e f g h /we");
  frame = frame_with_mode(cache, "> ", doc, menu, 12, 4);
  EXPECT_EQ(frame.rows, (Rows{"f g h /we", "  /wc", "  /wd", "\x1b[7m> /we\x1b[0m"}));
  // a taller window: the whole text, the whole menu
  frame = frame_with_mode(cache, "> ", doc, menu, 12, 24);
  EXPECT_EQ(frame.rows, (Rows{"> a b c d e", "f g h /we", "  /wa", "  /wb", "  /wc", "  /wd", "\x1b[7m> /we\x1b[0m",
                              "  /wf"}));
}

}  // namespace
}  // namespace input

#include "input/run/bindings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace input {

void PrintTo(const CollapsedPaste& r, std::ostream* os) { *os << "{" << r.start << ", " << r.length << "}"; }

namespace {

// Vertical moves measure columns with wcwidth, which follows LC_CTYPE.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

CollapsedPaste paste(std::size_t start, std::size_t length) { return {start, length, "[p]"}; }

// The table of an Edit-mode run whose Enter submits: the document's part of
// what its key does, false where the key's action is the run's.
bool edit_by_key(Document& doc, const KeyEvent& event) {
  static const Bindings table = [] {
    Bindings edit_mode;
    edit_mode.bind({Keymap::Editing, Key::CtrlA, Action::Abort});
    return edit_mode;
  }();
  return apply_edit(table.editing(event.key), doc, event);
}

// One document, one key per row. The cursor sits inside "four" and a
// collapsed paste covers "seven", so keys that could be wired to one another
// (Home and CtrlUp, Left and CtrlLeft, Backspace, CtrlW and CtrlU...) land
// apart, and the collapsed paste's start shows the shared dispatch edits
// around it.
TEST(Bindings, EachEditingKeyReachesItsActionAndLeavesTheRunsKeys) {
  ASSERT_TRUE(utf8_locale);
  const std::string text = "one two\nthree four five\nsix seven eight";
  constexpr std::size_t cursor = 16;  // "three fo|ur"
  constexpr std::size_t paste_at = 28;
  struct {
    KeyEvent event;
    bool want_handled;
    std::string want_text;
    std::size_t want_cursor;
    std::size_t want_paste_at;
  } cases[] = {
      {{Key::Text, "\xc3\xa9"}, true, "one two\nthree fo\xc3\xa9ur five\nsix seven eight", 18, 30},
      {{Key::CtrlN, ""}, true, "one two\nthree fo\nur five\nsix seven eight", 17, 29},
      {{Key::AltEnter, ""}, true, "one two\nthree fo\nur five\nsix seven eight", 17, 29},
      {{Key::Home, ""}, true, text, 8, paste_at},
      {{Key::End, ""}, true, text, 23, paste_at},
      {{Key::CtrlE, ""}, true, text, 23, paste_at},
      {{Key::Left, ""}, true, text, 15, paste_at},
      {{Key::Right, ""}, true, text, 17, paste_at},
      {{Key::CtrlLeft, ""}, true, text, 14, paste_at},
      {{Key::CtrlRight, ""}, true, text, 18, paste_at},
      {{Key::Up, ""}, true, text, 7, paste_at},
      // column 8 falls inside the paste (columns 4 to 9): its nearer edge
      {{Key::Down, ""}, true, text, 33, paste_at},
      {{Key::CtrlUp, ""}, true, text, 0, paste_at},
      {{Key::CtrlDown, ""}, true, text, text.size(), paste_at},
      {{Key::Backspace, ""}, true, "one two\nthree fur five\nsix seven eight", 15, 27},
      {{Key::Delete, ""}, true, "one two\nthree for five\nsix seven eight", 16, 27},
      {{Key::CtrlW, ""}, true, "one two\nthree ur five\nsix seven eight", 14, 26},
      {{Key::CtrlDelete, ""}, true, "one two\nthree fo five\nsix seven eight", 16, 26},
      {{Key::CtrlU, ""}, true, "one two\nur five\nsix seven eight", 8, 20},
      {{Key::CtrlK, ""}, true, "one two\nthree fo\nsix seven eight", 16, 21},
      // ignored in every mode: handled, and nothing changes
      {{Key::Unrecognized, ""}, true, text, cursor, paste_at},
      // their meaning depends on the mode or the clipboard: left to the run
      {{Key::Enter, ""}, false, text, cursor, paste_at},
      {{Key::CtrlA, ""}, false, text, cursor, paste_at},
      {{Key::CtrlD, ""}, false, text, cursor, paste_at},
      {{Key::CtrlC, ""}, false, text, cursor, paste_at},
      {{Key::CtrlV, ""}, false, text, cursor, paste_at},
      {{Key::CtrlShiftV, ""}, false, text, cursor, paste_at},
  };
  for (const auto& c : cases) {
    const std::string name = "key " + std::to_string(static_cast<int>(c.event.key));
    Document doc{text, cursor, {paste(paste_at, 5)}};
    EXPECT_EQ(edit_by_key(doc, c.event), c.want_handled) << name;
    EXPECT_EQ(doc.text, c.want_text) << name;
    EXPECT_EQ(doc.cursor, c.want_cursor) << name;
    EXPECT_EQ(doc.pastes, CollapsedPastes{paste(c.want_paste_at, 5)}) << name;
  }
}

// Ctrl+Y brings back what the line and word deletions removed, no other's.
TEST(Bindings, TheKillsAreTheLineAndWordDeletions) {
  std::set<Key> kills;
  for (const Binding& row : default_bindings()) {
    if (row.keymap == Keymap::Editing && action_info(row.action).kills) kills.insert(row.key);
  }
  EXPECT_EQ(kills, (std::set<Key>{Key::CtrlU, Key::CtrlK, Key::CtrlW, Key::CtrlDelete}));
}

TEST(Bindings, EveryActionHasOneKebabCaseName) {
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < all_actions().size(); ++i) {
    const ActionInfo& info = all_actions()[i];
    EXPECT_EQ(static_cast<std::size_t>(info.action), i) << info.name << ": listed out of the enumeration's order";
    EXPECT_EQ(&action_info(info.action), &info) << info.name;
    EXPECT_TRUE(seen.insert(info.name).second) << info.name << " twice";
    EXPECT_FALSE(info.name.empty());
    for (char c : info.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << info.name;
    EXPECT_EQ(action_named(info.name), info.action) << info.name;
  }
  EXPECT_EQ(action_named("no-such-action"), std::nullopt);
}

// A binding the host asks for is one more row: it wins over the default for
// its keymap and key, and leaves every other row as it was.
TEST(Bindings, ARowLaidOverTheDefaultsWins) {
  Bindings table;
  EXPECT_EQ(table.find(Keymap::Editing, Key::Enter), Action::Submit);
  EXPECT_EQ(table.find(Keymap::Search, Key::Enter), Action::Accept);
  EXPECT_EQ(table.find(Keymap::CtrlX, Key::CtrlG), std::nullopt);
  table.bind({Keymap::Editing, Key::Enter, *action_named("newline")});
  table.bind({Keymap::CtrlX, Key::CtrlG, Action::Abort});
  EXPECT_EQ(table.find(Keymap::Editing, Key::Enter), Action::Newline);
  EXPECT_EQ(table.find(Keymap::Search, Key::Enter), Action::Accept);
  EXPECT_EQ(table.find(Keymap::CtrlX, Key::CtrlG), Action::Abort);
  EXPECT_EQ(table.find(Keymap::Editing, Key::CtrlD), Action::Submit);
  EXPECT_EQ(default_table().find(Keymap::Editing, Key::Enter), Action::Submit) << "the defaults stay";
  // keys not bound in editing do nothing there
  EXPECT_EQ(table.find(Keymap::Editing, Key::Escape), std::nullopt);
  EXPECT_EQ(table.editing(Key::Escape), Action::Ignore);
}

// A host's row replaces the key in editing and after Ctrl+X; an open search
// or menu keeps the keys it binds.
TEST(Bindings, AHostRowLiesOverEditingAndCtrlXButNotTheSearchOrMenu) {
  Bindings table;
  table.bind(HostBinding{Key::Escape, Action::CallHost});
  table.bind(HostBinding{Key::CtrlE, Action::Submit});
  EXPECT_EQ(table.editing(Key::Escape), Action::CallHost);
  EXPECT_EQ(table.find(Keymap::Search, Key::Escape), Action::Cancel);
  EXPECT_EQ(table.find(Keymap::Menu, Key::Escape), Action::Cancel);
  EXPECT_EQ(table.find(Keymap::CtrlX, Key::CtrlE), Action::Submit);
  EXPECT_EQ(table.editing(Key::CtrlE), Action::Submit);
}

// The host's key names: each a key of its own, lower case, modifiers first;
// a name another key sends too is refused with that key's name.
TEST(Bindings, HostKeyNamesAreKeysOfTheirOwn) {
  const struct {
    std::string_view name;
    std::optional<Key> key;
  } cases[] = {
      {"enter", Key::Enter},          {"escape", Key::Escape},       {"ctrl-d", Key::CtrlD},
      {"ctrl-b", Key::CtrlB},         {"f1", Key::F1},               {"f12", Key::F12},
      {"insert", Key::Insert},        {"shift-enter", Key::ShiftEnter}, {"ctrl-enter", Key::CtrlEnter},
      {"alt-enter", Key::AltEnter},   {"shift-tab", Key::ShiftTab},  {"ctrl-left", Key::CtrlLeft},
      {"pageup", Key::PageUp},        {"ctrl-i", std::nullopt},      {"Ctrl+D", std::nullopt},
      {"ctrl-D", std::nullopt},       {"f13", std::nullopt},         {"", std::nullopt},
      {"alt-x", alt_key('x')},        {"alt-7", alt_key('7')},       {"alt-X", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(host_key_named(c.name), c.key) << c.name;
  EXPECT_EQ(host_key_alias_of("ctrl-i"), "tab");
  EXPECT_EQ(host_key_alias_of("ctrl-m"), "enter");
  EXPECT_EQ(host_key_alias_of("ctrl-h"), "ctrl-w");
  EXPECT_EQ(host_key_alias_of("no-key"), "");
  std::set<Key> keys;
  std::set<std::string_view> names;
  for (const KeyName& k : host_key_names()) {
    EXPECT_TRUE(keys.insert(k.key).second) << k.name << ": a key named twice";
    EXPECT_TRUE(names.insert(k.name).second) << k.name;
    EXPECT_TRUE(host_key_alias_of(k.name).empty()) << k.name;
    Bindings table;
    table.bind(HostBinding{k.key, Action::CallHost});
    EXPECT_EQ(table.editing(k.key), Action::CallHost) << k.name << ": a key the table has no room for";
  }
  // 26 letters but Ctrl+H, I, J and M, which other keys send
  std::size_t ctrl_letters = 0;
  for (char c = 'a'; c <= 'z'; ++c) ctrl_letters += host_key_named(std::string("ctrl-") + c).has_value();
  EXPECT_EQ(ctrl_letters, 22u);
}

TEST(Bindings, TheHostBindsEditingsActionsByName) {
  for (std::string_view name : {"submit", "newline", "interrupt", "abort", "ignore", "undo", "complete",
                                "search-history", "paste-clipboard", "external-editor"}) {
    const std::optional<Action> action = action_named(name);
    ASSERT_TRUE(action) << name;
    EXPECT_TRUE(host_bindable(*action)) << name;
  }
  for (std::string_view name : {"insert-text", "search-narrow", "menu-next", "accept", "cancel", "call-host"}) {
    EXPECT_FALSE(host_bindable(*action_named(name))) << name;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The first cell of each row of the README's key table.
std::vector<std::string> readme_key_cells() {
  std::ifstream file(KOVA_SOURCE_DIR "/README.md");
  std::string line;
  while (std::getline(file, line) && line != "## Keys") {
  }
  while (std::getline(file, line) && line.rfind("|---", 0) != 0) {
  }
  std::vector<std::string> cells;
  while (std::getline(file, line) && line.rfind("| ", 0) == 0) {
    const std::size_t end = line.find(" | ", 2);
    if (end != std::string::npos) cells.push_back(line.substr(2, end - 2));
  }
  return cells;
}

// "Home / End, Ctrl+E" -> {"Home", "End", "Ctrl+E"}: what stands in
// parentheses only says more, and "A then B" is a sequence.
std::vector<std::string> key_names_in(std::string cell) {
  std::string plain;
  int depth = 0;
  for (char c : cell) {
    if (c == '(') ++depth;
    if (depth == 0) plain += c;
    if (c == ')') --depth;
  }
  std::vector<std::string> names;
  std::string_view rest = plain;
  while (!rest.empty()) {
    std::size_t cut = std::string_view::npos;
    std::size_t skip = 0;
    for (std::string_view sep : {", or ", ", ", " / "}) {
      const std::size_t at = rest.find(sep);
      if (at < cut) {
        cut = at;
        skip = sep.size();
      }
    }
    names.emplace_back(trim(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + skip);
  }
  return names;
}

// The README's key table and the code's say the same: each key the README
// names is bound to an action, and each key bound in editing (or after
// Ctrl+X) is named in the README.
TEST(Bindings, TheReadmeKeyTableNamesTheBoundKeys) {
  const std::vector<std::string> cells = readme_key_cells();
  ASSERT_GT(cells.size(), 20u) << "the README's key table was not found";
  std::set<std::pair<Keymap, Key>> documented;
  for (const std::string& cell : cells) {
    for (const std::string& name : key_names_in(cell)) {
      // "/clip" is a command typed into the text, not a key
      if (name.rfind("typing ", 0) == 0) continue;
      const std::size_t then = name.find(" then ");
      if (then != std::string::npos) {
        const std::optional<Key> prefix = key_named(name.substr(0, then));
        const std::optional<Key> second = key_named(name.substr(then + 6));
        ASSERT_TRUE(prefix && second) << "README: " << name;
        EXPECT_EQ(default_table().find(Keymap::Editing, *prefix), Action::CtrlXPrefix) << name;
        EXPECT_TRUE(default_table().find(Keymap::CtrlX, *second)) << name << ": not bound after the prefix";
        documented.insert({Keymap::Editing, *prefix});
        documented.insert({Keymap::CtrlX, *second});
        continue;
      }
      const std::optional<Key> key = key_named(name);
      ASSERT_TRUE(key) << "README names a key the table has no name for: " << name;
      const std::optional<Action> action = default_table().find(Keymap::Editing, *key);
      EXPECT_TRUE(action && *action != Action::Ignore) << "README: " << name << " is bound to no action";
      documented.insert({Keymap::Editing, *key});
    }
  }
  for (const Binding& row : default_bindings()) {
    if (row.keymap != Keymap::Editing && row.keymap != Keymap::CtrlX) continue;
    // typed text is no key, and what is ignored needs no row
    if (row.key == Key::Text || row.action == Action::Ignore) continue;
    EXPECT_TRUE(documented.contains({row.keymap, row.key}))
        << "bound and not in the README's key table: " << action_info(row.action).name;
  }
}

// The words in backquotes of `text` between `from` and `to`.
std::set<std::string> quoted_between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t begin = text.find(from);
  const std::size_t end = text.find(to, begin);
  std::set<std::string> words;
  if (begin == std::string::npos || end == std::string::npos) return words;
  for (std::size_t i = text.find('`', begin); i < end; i = text.find('`', i)) {
    const std::size_t close = text.find('`', i + 1);
    words.insert(text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return words;
}

// The README names every key and action a host may bind, and no other: the
// code's names, with "f1"..."f12" and "ctrl-a"..."ctrl-z" written as ranges.
TEST(Bindings, TheReadmeNamesTheHostsKeysAndActions) {
  std::ifstream file(KOVA_SOURCE_DIR "/README.md");
  std::string line;
  while (std::getline(file, line) && line.rfind("- **`keys=`**", 0) != 0) {
  }
  ASSERT_FALSE(line.empty()) << "the README's keys= paragraph was not found";
  std::set<std::string> keys = quoted_between(line, "The names:", "An action is");
  for (const std::string range : {"f1`…`f12", "ctrl-a`…`ctrl-z", "alt-a`…`alt-z", "alt-0`…`alt-9"}) {
    const std::string first = range.substr(0, range.find('`'));
    const std::string last = range.substr(range.rfind('`') + 1);
    ASSERT_TRUE(keys.erase(first) && keys.erase(last)) << "README: the range " << first << "..." << last;
  }
  std::set<std::string> want;
  for (const KeyName& k : host_key_names()) {
    const bool in_a_range = (k.name.size() == 6 && k.name.starts_with("ctrl-") && k.name[5] >= 'a' &&
                             k.name[5] <= 'z') || (k.name.starts_with("f") && k.name.size() <= 3) ||
                            (k.name.size() == 5 && k.name.starts_with("alt-"));
    if (!in_a_range) want.insert(std::string(k.name));
  }
  // the four letters it says are refused are named too
  for (const std::string refused : {"ctrl-h", "ctrl-i", "ctrl-j", "ctrl-m"}) {
    EXPECT_FALSE(host_key_alias_of(refused).empty()) << refused;
    keys.erase(refused);
  }
  EXPECT_EQ(keys, want);
  std::set<std::string> actions;
  for (const ActionInfo& a : all_actions()) {
    if (host_bindable(a.action)) actions.insert(std::string(a.name));
  }
  EXPECT_EQ(quoted_between(line, "a built-in one by name:", "; or a callable"), actions);
}

}  // namespace
}  // namespace input

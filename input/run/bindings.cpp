/*
 * Holds the tables that tie keys to actions and names to both, and carries out the actions that
 * need only the document. A Bindings table takes the default rows first, then the Alt keys, then a
 * host's rows, and the last row laid for a keymap and key wins. The action found for a key goes to
 * apply_edit, which performs it or answers false so that the caller handles it. Names come in two
 * spellings with a table each: "Ctrl+W" for key_named, "ctrl-w" for host_key_named. The lookups by
 * name compare exactly, case included.
 */
#include "input/run/bindings.h"

#include <algorithm>

#include "input/document/editing.h"
#include "input/document/paste.h"

namespace input {

namespace {

// Counts on from F1, so the enumeration must keep F1 to F12 next to each other and in order:
// function_key(5) is F1 plus 4.
constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }
// Takes a digit or a lower-case letter only. Digits sort before letters in ASCII, so the
// comparison with '9' tells them apart: alt('3') is Alt0 plus 3 and alt('d') is AltA plus 3. Both
// runs of keys must be unbroken in the enumeration.
constexpr Key alt(char c) {
  return static_cast<Key>(c <= '9' ? static_cast<int>(Key::Alt0) + (c - '0') : static_cast<int>(Key::AltA) + (c - 'a'));
}

// The flags after the name are moves_only, kills and history_step, in that order, and those left
// out are false. The row for "delete-word-before" reads false, true: it does more than move the
// cursor, and what it deletes can be yanked back. A flag set in the wrong place still compiles, as
// all three are bool.
constexpr ActionInfo actions[] = {
    {Action::Submit, "submit"},
    {Action::Interrupt, "interrupt"},
    {Action::Abort, "abort"},
    {Action::Ignore, "ignore", true},
    {Action::Suspend, "suspend"},
    {Action::Undo, "undo"},
    {Action::Yank, "yank"},
    {Action::Complete, "complete"},
    {Action::SearchHistory, "search-history"},
    {Action::PasteClipboard, "paste-clipboard"},
    {Action::ExternalEditor, "external-editor"},
    {Action::CtrlXPrefix, "ctrl-x-prefix"},
    {Action::PreviousLineOrEntry, "previous-line-or-entry", true, false, true},
    {Action::NextLineOrEntry, "next-line-or-entry", true, false, true},
    {Action::PreviousEntry, "previous-entry", false, false, true},
    {Action::NextEntry, "next-entry", false, false, true},
    {Action::InsertText, "insert-text"},
    {Action::InsertPaste, "insert-paste"},
    {Action::Newline, "newline"},
    {Action::MoveLeft, "move-left", true},
    {Action::MoveRight, "move-right", true},
    {Action::MoveWordLeft, "move-word-left", true},
    {Action::MoveWordRight, "move-word-right", true},
    {Action::MoveLineStart, "move-line-start", true},
    {Action::MoveLineEnd, "move-line-end", true},
    {Action::MoveTextStart, "move-text-start", true},
    {Action::MoveTextEnd, "move-text-end", true},
    {Action::DeleteBefore, "delete-before"},
    {Action::DeleteAfter, "delete-after"},
    {Action::DeleteWordBefore, "delete-word-before", false, true},
    {Action::DeleteWordAfter, "delete-word-after", false, true},
    {Action::DeleteToLineStart, "delete-to-line-start", false, true},
    {Action::DeleteToLineEnd, "delete-to-line-end", false, true},
    {Action::SearchNarrow, "search-narrow"},
    {Action::SearchWiden, "search-widen"},
    {Action::SearchOlder, "search-older"},
    {Action::SearchNewer, "search-newer"},
    {Action::MenuNext, "menu-next"},
    {Action::MenuPrevious, "menu-previous"},
    {Action::Accept, "accept"},
    {Action::Cancel, "cancel"},
    {Action::CallHost, "call-host"},
};

// One key may stand under several keymaps with different work: Ctrl+G opens the external editor
// while editing but cancels a search or the menu. A key with no row under CtrlX, Search or Menu is
// left to its Editing row, so only what differs from editing is listed there.
constexpr Binding defaults[] = {
    {Keymap::Editing, Key::Text, Action::InsertText},
    {Keymap::Editing, Key::BracketedPaste, Action::InsertPaste},  // never a submit, whatever it holds
    {Keymap::Editing, Key::Enter, Action::Submit},
    {Keymap::Editing, Key::CtrlD, Action::Submit},
    {Keymap::Editing, Key::CtrlN, Action::Newline},
    {Keymap::Editing, Key::AltEnter, Action::Newline},
    {Keymap::Editing, Key::ShiftEnter, Action::Newline},
    {Keymap::Editing, Key::CtrlEnter, Action::Newline},
    {Keymap::Editing, Key::CtrlC, Action::Interrupt},
    {Keymap::Editing, Key::CtrlA, Action::MoveLineStart},
    {Keymap::Editing, Key::Home, Action::MoveLineStart},
    {Keymap::Editing, Key::End, Action::MoveLineEnd},
    {Keymap::Editing, Key::CtrlE, Action::MoveLineEnd},
    {Keymap::Editing, Key::Left, Action::MoveLeft},
    {Keymap::Editing, Key::Right, Action::MoveRight},
    {Keymap::Editing, Key::CtrlLeft, Action::MoveWordLeft},
    {Keymap::Editing, Key::CtrlRight, Action::MoveWordRight},
    {Keymap::Editing, Key::Up, Action::PreviousLineOrEntry},
    {Keymap::Editing, Key::Down, Action::NextLineOrEntry},
    {Keymap::Editing, Key::PageUp, Action::PreviousEntry},
    {Keymap::Editing, Key::PageDown, Action::NextEntry},
    {Keymap::Editing, Key::CtrlR, Action::SearchHistory},
    {Keymap::Editing, Key::Tab, Action::Complete},
    {Keymap::Editing, Key::CtrlUp, Action::MoveTextStart},
    {Keymap::Editing, Key::CtrlDown, Action::MoveTextEnd},
    {Keymap::Editing, Key::Backspace, Action::DeleteBefore},
    {Keymap::Editing, Key::Delete, Action::DeleteAfter},
    {Keymap::Editing, Key::CtrlW, Action::DeleteWordBefore},
    {Keymap::Editing, Key::CtrlDelete, Action::DeleteWordAfter},
    {Keymap::Editing, Key::CtrlU, Action::DeleteToLineStart},
    {Keymap::Editing, Key::CtrlK, Action::DeleteToLineEnd},
    {Keymap::Editing, Key::CtrlY, Action::Yank},
    {Keymap::Editing, Key::CtrlUnderscore, Action::Undo},
    {Keymap::Editing, Key::CtrlG, Action::ExternalEditor},
    {Keymap::Editing, Key::CtrlX, Action::CtrlXPrefix},
    {Keymap::Editing, Key::CtrlV, Action::PasteClipboard},
    {Keymap::Editing, Key::CtrlShiftV, Action::PasteClipboard},
    {Keymap::Editing, Key::CtrlZ, Action::Suspend},
    // Esc, Ctrl+S and Shift+Tab do nothing outside a search or the menu
    {Keymap::Editing, Key::Unrecognized, Action::Ignore},
    // keys of the host's: they do nothing until it binds them
    {Keymap::Editing, Key::CtrlB, Action::Ignore},
    {Keymap::Editing, Key::CtrlF, Action::Ignore},
    {Keymap::Editing, Key::CtrlL, Action::Ignore},
    {Keymap::Editing, Key::CtrlO, Action::Ignore},
    {Keymap::Editing, Key::CtrlP, Action::Ignore},
    {Keymap::Editing, Key::CtrlQ, Action::Ignore},
    {Keymap::Editing, Key::CtrlT, Action::Ignore},
    {Keymap::Editing, Key::Insert, Action::Ignore},
    {Keymap::Editing, Key::F1, Action::Ignore},
    {Keymap::Editing, function_key(2), Action::Ignore},
    {Keymap::Editing, function_key(3), Action::Ignore},
    {Keymap::Editing, function_key(4), Action::Ignore},
    {Keymap::Editing, function_key(5), Action::Ignore},
    {Keymap::Editing, function_key(6), Action::Ignore},
    {Keymap::Editing, function_key(7), Action::Ignore},
    {Keymap::Editing, function_key(8), Action::Ignore},
    {Keymap::Editing, function_key(9), Action::Ignore},
    {Keymap::Editing, function_key(10), Action::Ignore},
    {Keymap::Editing, function_key(11), Action::Ignore},
    {Keymap::Editing, Key::F12, Action::Ignore},

    // the key after Ctrl+X; any other acts as it would alone
    {Keymap::CtrlX, Key::CtrlE, Action::ExternalEditor},

    {Keymap::Search, Key::Text, Action::SearchNarrow},
    {Keymap::Search, Key::Backspace, Action::SearchWiden},
    {Keymap::Search, Key::CtrlR, Action::SearchOlder},
    {Keymap::Search, Key::CtrlS, Action::SearchNewer},
    {Keymap::Search, Key::Enter, Action::Accept},  // a second Enter submits
    {Keymap::Search, Key::Escape, Action::Cancel},
    {Keymap::Search, Key::CtrlG, Action::Cancel},

    {Keymap::Menu, Key::Tab, Action::MenuNext},
    {Keymap::Menu, Key::Down, Action::MenuNext},
    {Keymap::Menu, Key::ShiftTab, Action::MenuPrevious},
    {Keymap::Menu, Key::Up, Action::MenuPrevious},
    {Keymap::Menu, Key::Enter, Action::Accept},  // a second Enter submits
    {Keymap::Menu, Key::Escape, Action::Cancel},
    {Keymap::Menu, Key::CtrlG, Action::Cancel},
};

// A key may have several names here: Ctrl+Backspace and Alt+Backspace both stand for CtrlW, since
// the terminal sends them as that key. Going from name to key is therefore unambiguous, while
// going from key to name meets three rows for CtrlW, the plain "Ctrl+W" first. Keys that editing
// leaves to the host, such as F5 or Ctrl+B, have no row.
constexpr KeyName names[] = {
    {Key::Enter, "Enter"},
    {Key::CtrlD, "Ctrl+D"},
    {Key::CtrlN, "Ctrl+N"},
    {Key::AltEnter, "Alt+Enter"},
    {Key::ShiftEnter, "Shift+Enter"},
    {Key::CtrlEnter, "Ctrl+Enter"},
    {Key::CtrlC, "Ctrl+C"},
    {Key::CtrlA, "Ctrl+A"},
    {Key::Home, "Home"},
    {Key::End, "End"},
    {Key::CtrlE, "Ctrl+E"},
    {Key::Left, "Left"},
    {Key::Right, "Right"},
    {Key::CtrlLeft, "Ctrl+Left"},
    {Key::CtrlRight, "Ctrl+Right"},
    {Key::Up, "Up"},
    {Key::Down, "Down"},
    {Key::PageUp, "Page Up"},
    {Key::PageDown, "Page Down"},
    {Key::CtrlR, "Ctrl+R"},
    {Key::CtrlS, "Ctrl+S"},
    {Key::Tab, "Tab"},
    {Key::ShiftTab, "Shift+Tab"},
    {Key::Escape, "Esc"},
    {Key::CtrlUp, "Ctrl+Up"},
    {Key::CtrlDown, "Ctrl+Down"},
    {Key::Backspace, "Backspace"},
    {Key::Delete, "Delete"},
    {Key::CtrlW, "Ctrl+W"},
    {Key::CtrlW, "Ctrl+Backspace"},
    {Key::CtrlW, "Alt+Backspace"},
    {Key::CtrlDelete, "Ctrl+Delete"},
    {Key::CtrlU, "Ctrl+U"},
    {Key::CtrlK, "Ctrl+K"},
    {Key::CtrlY, "Ctrl+Y"},
    {Key::CtrlUnderscore, "Ctrl+_"},
    {Key::CtrlG, "Ctrl+G"},
    {Key::CtrlX, "Ctrl+X"},
    {Key::CtrlV, "Ctrl+V"},
    {Key::CtrlShiftV, "Ctrl+Shift+V"},
    {Key::BracketedPaste, "paste from the terminal"},
    {Key::CtrlZ, "Ctrl+Z"},
};

// Each key has one name here; other spellings of the same key belong in host_aliases. Text,
// BracketedPaste and Unrecognized are absent, so a host cannot name them and cannot rebind typing
// or pasting through these names.
constexpr KeyName host_names[] = {
    {Key::Enter, "enter"},
    {Key::Escape, "escape"},
    {Key::Tab, "tab"},
    {Key::Backspace, "backspace"},
    {Key::Delete, "delete"},
    {Key::Insert, "insert"},
    {Key::Up, "up"},
    {Key::Down, "down"},
    {Key::Left, "left"},
    {Key::Right, "right"},
    {Key::Home, "home"},
    {Key::End, "end"},
    {Key::PageUp, "pageup"},
    {Key::PageDown, "pagedown"},
    {Key::F1, "f1"},
    {function_key(2), "f2"},
    {function_key(3), "f3"},
    {function_key(4), "f4"},
    {function_key(5), "f5"},
    {function_key(6), "f6"},
    {function_key(7), "f7"},
    {function_key(8), "f8"},
    {function_key(9), "f9"},
    {function_key(10), "f10"},
    {function_key(11), "f11"},
    {Key::F12, "f12"},
    {Key::CtrlA, "ctrl-a"},
    {Key::CtrlB, "ctrl-b"},
    {Key::CtrlC, "ctrl-c"},
    {Key::CtrlD, "ctrl-d"},
    {Key::CtrlE, "ctrl-e"},
    {Key::CtrlF, "ctrl-f"},
    {Key::CtrlG, "ctrl-g"},
    {Key::CtrlK, "ctrl-k"},
    {Key::CtrlL, "ctrl-l"},
    {Key::CtrlN, "ctrl-n"},
    {Key::CtrlO, "ctrl-o"},
    {Key::CtrlP, "ctrl-p"},
    {Key::CtrlQ, "ctrl-q"},
    {Key::CtrlR, "ctrl-r"},
    {Key::CtrlS, "ctrl-s"},
    {Key::CtrlT, "ctrl-t"},
    {Key::CtrlU, "ctrl-u"},
    {Key::CtrlV, "ctrl-v"},
    {Key::CtrlW, "ctrl-w"},
    {Key::CtrlX, "ctrl-x"},
    {Key::CtrlY, "ctrl-y"},
    {Key::CtrlZ, "ctrl-z"},
    {Key::CtrlUnderscore, "ctrl-_"},
    {Key::CtrlUp, "ctrl-up"},
    {Key::CtrlDown, "ctrl-down"},
    {Key::CtrlLeft, "ctrl-left"},
    {Key::CtrlRight, "ctrl-right"},
    {Key::CtrlDelete, "ctrl-delete"},
    {Key::CtrlEnter, "ctrl-enter"},
    {Key::CtrlShiftV, "ctrl-shift-v"},
    {Key::AltEnter, "alt-enter"},
    {Key::ShiftTab, "shift-tab"},
    {Key::ShiftEnter, "shift-enter"},
    {Key::AltA, "alt-a"},
    {alt('b'), "alt-b"},
    {alt('c'), "alt-c"},
    {alt('d'), "alt-d"},
    {alt('e'), "alt-e"},
    {alt('f'), "alt-f"},
    {alt('g'), "alt-g"},
    {alt('h'), "alt-h"},
    {alt('i'), "alt-i"},
    {alt('j'), "alt-j"},
    {alt('k'), "alt-k"},
    {alt('l'), "alt-l"},
    {alt('m'), "alt-m"},
    {alt('n'), "alt-n"},
    {alt('o'), "alt-o"},
    {alt('p'), "alt-p"},
    {alt('q'), "alt-q"},
    {alt('r'), "alt-r"},
    {alt('s'), "alt-s"},
    {alt('t'), "alt-t"},
    {alt('u'), "alt-u"},
    {alt('v'), "alt-v"},
    {alt('w'), "alt-w"},
    {alt('x'), "alt-x"},
    {alt('y'), "alt-y"},
    {Key::AltZ, "alt-z"},
    {Key::Alt0, "alt-0"},
    {alt('1'), "alt-1"},
    {alt('2'), "alt-2"},
    {alt('3'), "alt-3"},
    {alt('4'), "alt-4"},
    {alt('5'), "alt-5"},
    {alt('6'), "alt-6"},
    {alt('7'), "alt-7"},
    {alt('8'), "alt-8"},
    {Key::Alt9, "alt-9"},
};

// what each sends is another key's: a binding would never be told apart
struct Alias {
  // None of these names is in host_names, so host_key_named finds nothing for them and the alias
  // has to be asked for separately.
  std::string_view name;
  // Spelled as in host_names, so that it can be passed to host_key_named in turn: "ctrl-h" gives
  // "ctrl-w", which gives CtrlW.
  std::string_view is;
};
constexpr Alias host_aliases[] = {
    {"ctrl-i", "tab"},         {"ctrl-m", "enter"},         {"ctrl-j", "enter"},
    {"ctrl-h", "ctrl-w"},      {"ctrl-backspace", "ctrl-w"}, {"alt-backspace", "ctrl-w"},
    {"ctrl-[", "escape"},      {"ctrl-/", "ctrl-_"},         {"ctrl--", "ctrl-_"},
};

// The key's value is its column in the rows of Bindings; it is not checked here, so bind compares
// it with key_count before using it.
std::size_t index_of(Key key) { return static_cast<std::size_t>(key); }

}  // namespace

// The span points at a constant table that lasts as long as the program, so callers may keep it
// and the names in it.
std::span<const ActionInfo> all_actions() { return actions; }

// Precondition: the action is one of the enumeration's, as the index is not checked. A new action
// needs its row at the matching place in the table; put elsewhere, it would shift the rows
// between, and this would return another action's name and flags.
const ActionInfo& action_info(Action action) {
  // listed in the enumeration's order
  return actions[static_cast<std::size_t>(action)];
}

// Also finds names a host may not use, such as "menu-next", so a name that is found still has to
// pass host_bindable before it is bound for a host.
std::optional<Action> action_named(std::string_view name) {
  for (const ActionInfo& a : actions) {
    if (a.name == name) return a.action;
  }
  return std::nullopt;
}

std::span<const Binding> default_bindings() { return defaults; }

std::optional<Key> key_named(std::string_view name) {
  for (const KeyName& k : names) {
    if (k.name == name) return k.key;
  }
  return std::nullopt;
}

// Inserting text or a paste needs the text that came with the key, the search and menu actions
// mean something only in their own keymaps, and CallHost does not say which callable to run. The
// rest may be bound, Ignore included, which lets a host switch a key off. An action added to the
// enumeration is bindable unless it is listed here.
bool host_bindable(Action action) {
  switch (action) {
    case Action::InsertText:
    case Action::InsertPaste:
    case Action::SearchNarrow:
    case Action::SearchWiden:
    case Action::SearchOlder:
    case Action::SearchNewer:
    case Action::MenuNext:
    case Action::MenuPrevious:
    case Action::Accept:
    case Action::Cancel:
    case Action::CallHost:
      return false;
    default:
      return true;
  }
}

std::span<const KeyName> host_key_names() { return host_names; }

std::optional<Key> host_key_named(std::string_view name) {
  for (const KeyName& k : host_names) {
    if (k.name == name) return k.key;
  }
  return std::nullopt;
}

// An empty view means that the name is no alias, not that it names a bindable key: "ctrl-a" and a
// misspelt name both give it.
std::string_view host_key_alias_of(std::string_view name) {
  for (const Alias& a : host_aliases) {
    if (a.name == name) return a.is;
  }
  return {};
}

Bindings::Bindings() {
  // The defaults go in first, so that later calls to bind can replace them.
  for (const Binding& row : defaults) bind(row);
  // Alt with a letter or digit types it, as the text keys do
  for (int k = static_cast<int>(Key::AltA); k <= static_cast<int>(Key::Alt9); ++k) {
    // An ordinary row like the others: a host that binds "alt-b" replaces the typing of that
    // letter.
    bind({Keymap::Editing, static_cast<Key>(k), Action::InsertText});
    bind({Keymap::Search, static_cast<Key>(k), Action::SearchNarrow});
  }
}

void Bindings::bind(const Binding& row) {
  const std::size_t key = index_of(row.key);
  // A key past Alt9 is dropped without a sign, and find answers none for the same keys, so the two
  // must keep the same limit. Binding a pair again overwrites the earlier action.
  if (key < key_count) rows_[static_cast<std::size_t>(row.keymap)][key] = row.action;
}

void Bindings::bind(const HostBinding& row) {
  // Laid in both keymaps because a CtrlX row would otherwise win after the prefix. If a host binds
  // Ctrl+E, it gets its own action alone and after Ctrl+X, where the external editor stood. The
  // Search and Menu rows stay: Ctrl+R rebound by a host still looks for older entries during a
  // search.
  bind({Keymap::Editing, row.key, row.action});
  bind({Keymap::CtrlX, row.key, row.action});
}

const Bindings& default_table() {
  // Built at the first call and shared by all callers from then on. It is const, so a caller with
  // rows of its own to add needs a Bindings of its own.
  static const Bindings table;
  return table;
}

// True means the action was dealt with here, not that the document changed: Ignore returns true
// too. The event's text is read only for InsertText and InsertPaste, so other actions may come
// with an event that has none.
bool apply_edit(Action action, Document& doc, const KeyEvent& event) {
  switch (action) {
    case Action::InsertText:
      insert_at_cursor(doc, event.text);
      return true;
    case Action::InsertPaste:
      insert_paste(doc, event.text);
      return true;
    case Action::Newline:
      // Goes in the same way as typed text.
      insert_at_cursor(doc, "\n");
      return true;
    case Action::MoveLeft:
      // The cursor goes to the neighbouring stop rather than one byte along, so that it does not
      // land where the document allows no cursor.
      doc.cursor = prev_cursor_stop(doc, doc.cursor);
      return true;
    case Action::MoveRight:
      doc.cursor = next_cursor_stop(doc, doc.cursor);
      return true;
    case Action::MoveWordLeft:
      move_word_left(doc);
      return true;
    case Action::MoveWordRight:
      move_word_right(doc);
      return true;
    case Action::MoveLineStart:
      move_to_line_start(doc);
      return true;
    case Action::MoveLineEnd:
      move_to_line_end(doc);
      return true;
    case Action::MoveTextStart:
      doc.cursor = 0;
      return true;
    case Action::MoveTextEnd:
      // One past the last byte is a valid cursor, the place where typing appends; in an empty text
      // it equals the start, 0.
      doc.cursor = doc.text.size();
      return true;
    // without a history step: a plain move, or nothing
    case Action::PreviousLineOrEntry:
      // Moves within the text only. A caller that wants the step into the history has to take it
      // before coming here, as the true returned leaves nothing more to do.
      move_up(doc);
      return true;
    case Action::NextLineOrEntry:
      move_down(doc);
      return true;
    case Action::PreviousEntry:
    case Action::NextEntry:
    case Action::Ignore:
      return true;
    case Action::DeleteBefore:
      delete_grapheme_before(doc);
      return true;
    case Action::DeleteAfter:
      delete_grapheme_after(doc);
      return true;
    case Action::DeleteWordBefore:
      delete_word_before(doc);
      return true;
    case Action::DeleteWordAfter:
      delete_word_after(doc);
      return true;
    case Action::DeleteToLineStart:
      delete_to_line_start(doc);
      return true;
    case Action::DeleteToLineEnd:
      delete_to_line_end(doc);
      return true;
    // Submit, Undo, Yank, the search and menu actions and the like end here with the document
    // untouched. A new action that edits needs a case above, or the caller is told that it was not
    // performed.
    default:
      return false;
  }
}

}  // namespace input

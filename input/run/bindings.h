// What each key does: named actions, and the table binding keys to them per
// way of taking keys. The only place that knows which key does what; a
// binding the host asks for is one more row of the same table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "input/document/document.h"
#include "input/keys/keys.h"

namespace input {

enum class Action {
  // the run's own
  Submit,
  Interrupt,
  Abort,
  Ignore,  // nothing: an unknown key, a host's key it has not bound
  Suspend,
  Undo,
  Yank,
  Complete,
  SearchHistory,
  PasteClipboard,
  ExternalEditor,
  CtrlXPrefix,
  // the history, or a plain move without a step
  PreviousLineOrEntry,
  NextLineOrEntry,
  PreviousEntry,
  NextEntry,
  // the document's alone
  InsertText,
  InsertPaste,
  Newline,
  MoveLeft,
  MoveRight,
  MoveWordLeft,
  MoveWordRight,
  MoveLineStart,
  MoveLineEnd,
  MoveTextStart,
  MoveTextEnd,
  DeleteBefore,
  DeleteAfter,
  DeleteWordBefore,
  DeleteWordAfter,
  DeleteToLineStart,
  DeleteToLineEnd,
  // Ctrl+R's search and Tab's menu
  SearchNarrow,
  SearchWiden,
  SearchOlder,
  SearchNewer,
  MenuNext,
  MenuPrevious,
  Accept,
  Cancel,
  // a key the host bound to a callable of its own
  CallHost,
};

// What the run needs to know of an action to keep its books.
struct ActionInfo {
  Action action;
  std::string_view name;  // as a host names it: "move-word-left"
  bool moves_only = false;   // at most the cursor moves: what the viewport keeps stays true
  bool kills = false;        // what it deletes, Ctrl+Y brings back
  bool history_step = false;  // a history step goes on stepping after it
};

std::span<const ActionInfo> all_actions();
const ActionInfo& action_info(Action action);
std::optional<Action> action_named(std::string_view name);
// what a host may bind a key to by name: the actions of editing that need no
// text of the key's own
bool host_bindable(Action action);

// The ways of taking keys that have a keymap of their own. A key a mode does
// not bind acts as while editing (each mode says how it closes first).
enum class Keymap { Editing, CtrlX, Search, Menu };

struct Binding {
  Keymap keymap;
  Key key;
  Action action;
};

// the rows every run starts from
std::span<const Binding> default_bindings();

// A key's name as people write it ("Ctrl+W"); aliases are the other keys
// the terminal sends as that one ("Ctrl+Backspace").
struct KeyName {
  Key key;
  std::string_view name;
};
std::optional<Key> key_named(std::string_view name);

// The keys a host binds, by the names it gives them ("ctrl-a", "f5"); and
// names of keys the editor cannot tell from another, with that other's.
std::span<const KeyName> host_key_names();
std::optional<Key> host_key_named(std::string_view name);
// "tab" for "ctrl-i"; empty for a name that is no such key
std::string_view host_key_alias_of(std::string_view name);

// A key the host binds, laid over the defaults in editing and after Ctrl+X
// (a search or the menu keeps the keys it binds).
struct HostBinding {
  Key key;
  Action action;
};

// The table: the default rows, and rows laid over them (a later row of the
// same keymap and key wins).
class Bindings {
 public:
  Bindings();
  void bind(const Binding& row);
  void bind(const HostBinding& row);
  // none: the keymap leaves the key to editing (or, in editing, to nothing)
  std::optional<Action> find(Keymap keymap, Key key) const {
    const auto i = static_cast<std::size_t>(key);
    if (i >= key_count) return std::nullopt;
    return rows_[static_cast<std::size_t>(keymap)][i];
  }
  // editing's action for the key; Ignore when none
  Action editing(Key key) const { return find(Keymap::Editing, key).value_or(Action::Ignore); }

 private:
  static constexpr std::size_t key_count = static_cast<std::size_t>(Key::Alt9) + 1;
  std::array<std::array<std::optional<Action>, key_count>, 4> rows_{};
};

// the table as the run starts: the defaults alone
const Bindings& default_table();

// Performs an action that only edits or moves in the document; false,
// changing nothing, for the others (the history's and the run's).
bool apply_edit(Action action, Document& doc, const KeyEvent& event);

}  // namespace input

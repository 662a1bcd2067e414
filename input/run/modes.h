// The ways of taking keys besides editing, each a small unit with one
// on_key, held by the run while it is open: Ctrl+R's search through the
// history and Tab's completion menu. A unit says what became of a key; the
// run keeps the books (the viewport, undo) and draws the unit's frame.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "input/document/completion.h"
#include "input/document/document.h"
#include "input/document/history.h"
#include "input/document/history_search.h"
#include "input/keys/keys.h"
#include "input/render/layout.h"
#include "input/render/viewport.h"

namespace input {

// What became of a key in a mode.
enum class ModeEnd {
  Stay,           // the mode's own: it stays open
  Pass,           // acts as while editing, the mode staying open (Ctrl+Z)
  Accept,         // the mode closes, what it shows kept
  AcceptAndPass,  // the same, then the key acts as while editing
  Cancel,         // the mode closes, the text as before it
  CancelAndPass,  // the same, then the key acts (Ctrl+C)
};

// Ctrl+R: typing narrows, Backspace widens, Ctrl+R and Ctrl+S step older
// and newer; Enter accepts; Esc and Ctrl+G cancel; any other key accepts
// and then acts.
class SearchMode {
 public:
  explicit SearchMode(const EntryList& entries, std::span<const EntryPastes> pastes = {})
      : entries_(entries), pastes_(pastes) {}
  ModeEnd on_key(const KeyEvent& event);
  const HistorySearch& search() const { return search_; }
  // the entry shown with its match (or the text as it was), the search line under it
  Frame frame(ViewportCache& cache, std::string_view prompt, const Document& doc, std::size_t width,
              std::size_t height) const;

 private:
  const EntryList& entries_;  // the history's: they never change while the run lasts
  std::span<const EntryPastes> pastes_;
  HistorySearch search_;
};

// Tab's menu: Tab and Down / Shift+Tab and Up put the next / previous
// candidate in the text; Enter keeps it; Esc and Ctrl+G put the word as
// typed back; any other key keeps it and then acts.
class MenuMode {
 public:
  explicit MenuMode(CompletionMenu menu) : menu_(std::move(menu)) {}
  ModeEnd on_key(const KeyEvent& event, Document& doc);
  // the text, the menu under it, scrolled to the selected candidate
  Frame frame(ViewportCache& cache, std::string_view prompt, const Document& doc, std::size_t width,
              std::size_t height);

 private:
  CompletionMenu menu_;
};

}  // namespace input

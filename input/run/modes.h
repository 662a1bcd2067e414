// The ways of taking keys, each a small unit with one on_key over the
// session, held on the session's stack while it is open: editing at the
// bottom, and over it Ctrl+R's search, Tab's menu, the key after Ctrl+X, a
// submit waiting for its clipboard read. A unit says what became of a key
// and keeps the session's books for what it did; the run draws the frame.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/document/completion.h"
#include "input/document/document.h"
#include "input/document/history.h"
#include "input/document/history_search.h"
#include "input/keys/keys.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"
#include "input/render/viewport.h"
#include "input/run/bindings.h"

namespace input {

class Session;

// what a mode shows in the text's place
struct ShownText {
  std::string text;
  std::size_t cursor = 0;
  CollapsedPastes pastes;
};

// What became of a key in a mode.
enum class ModeEnd {
  Stay,           // the mode's own: it stays open
  Pass,           // acts as in the mode below, the mode staying open (Ctrl+Z)
  Accept,         // the mode closes, what it shows kept
  AcceptAndPass,  // the same, then the key acts in the mode below
  Cancel,         // the mode closes, the text as before it
  CancelAndPass,  // the same, then the key acts (Ctrl+C)
};

class Mode {
 public:
  virtual ~Mode() = default;
  virtual ModeEnd on_key(const KeyEvent& event, Session& session) = 0;
  // it shows rows of its own under the text
  virtual bool shows_rows() const { return false; }
  // those rows for a window of this size
  virtual std::vector<std::string> rows(std::size_t /*width*/, std::size_t /*height*/) { return {}; }
  // what stands in the text's place while it is open; none: the text
  virtual std::optional<ShownText> shown() const { return std::nullopt; }
  // what it puts in the text is tried, not chosen (no match, no undo step yet)
  virtual bool tentative() const { return false; }
  // the run waits for the clipboard read and reads no key but an interrupt
  virtual bool waits_for_read() const { return false; }
  // a Tab's ask is on its way to the completer
  virtual bool waits_for_completions() const { return false; }
};

// What the host shows around the text: a placeholder while it is empty,
// and its status rows under the mode's.
struct HostRows {
  std::string_view placeholder;
  std::span<const std::string> status;
};

// The text with the mode's rows and the host's under it, in the height they leave.
Frame frame_with_mode(ViewportCache& cache, std::string_view prompt, const Document& doc, Mode& mode,
                      std::size_t width, std::size_t height, const HostRows& host = {});

// Editing: each key's action from the table's Editing keymap.
class EditingMode : public Mode {
 public:
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
};

// The key after Ctrl+X: its action from the CtrlX keymap; any other key
// acts as it would alone.
class CtrlXMode : public Mode {
 public:
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
};

// Enter, Ctrl+D or a match came while the clipboard read was on its way:
// the text goes once it is in; only an interrupt ends the wait sooner.
class SubmitWaitMode : public Mode {
 public:
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
  bool waits_for_read() const override { return true; }
};

// Ctrl+R's search, its keys from the table's Search keymap: narrow, widen,
// step older and newer, accept, cancel. A key it does not bind accepts and
// then acts; an interrupt cancels first, a suspend leaves it open.
class SearchMode : public Mode {
 public:
  explicit SearchMode(const EntryList& entries, std::span<const EntryPastes> pastes = {},
                      const Bindings& bindings = default_table())
      : entries_(entries), pastes_(pastes), bindings_(&bindings) {}
  // what became of the key, the text untouched
  ModeEnd on_key(const KeyEvent& event);
  // the same, an accepted entry put in the session's text
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
  const HistorySearch& search() const { return search_; }
  // the search line under the text; the entry shown with its match in the text's place
  bool shows_rows() const override { return true; }
  std::vector<std::string> rows(std::size_t width, std::size_t height) override;
  std::optional<ShownText> shown() const override;

 private:
  const EntryList& entries_;  // the history's: they never change while the run lasts
  std::span<const EntryPastes> pastes_;
  const Bindings* bindings_;
  HistorySearch search_;
};

// A Tab's ask on its way to a completer that runs off the key path: its
// answer completes or opens the menu. Cancel's keys drop it; any other key
// that acts drops it, then acts (typing goes on, Ctrl+C interrupts). Tabs
// meanwhile step through the menu once it opens, as they would have.
class CompletionWaitMode : public Mode {
 public:
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
  bool waits_for_completions() const override { return true; }
  std::size_t tabs() const { return tabs_; }

 private:
  std::size_t tabs_ = 0;
};

// Tab's menu, its keys from the table's Menu keymap: the next / previous
// candidate into the text, accept (keep it), cancel (the word as typed
// back). A key it does not bind keeps the candidate and then acts; a suspend
// leaves it open. Opened while typing, with nothing selected yet, typing
// and deleting go on under it (the session asks again), accept's keys act
// as they would without it (Enter submits the text as typed) and Tab puts
// a lone candidate in and closes it.
class MenuMode : public Mode {
 public:
  explicit MenuMode(CompletionMenu menu, const Bindings& bindings = default_table(), bool while_typing = false)
      : menu_(std::move(menu)), bindings_(&bindings), while_typing_(while_typing) {}
  ModeEnd on_key(const KeyEvent& event, Document& doc);
  // the same over the session's text, its changes noted
  ModeEnd on_key(const KeyEvent& event, Session& session) override;
  // the menu under the text, scrolled to the selected candidate
  bool shows_rows() const override { return true; }
  std::vector<std::string> rows(std::size_t width, std::size_t height) override;
  // nothing is tried while none is selected
  bool tentative() const override { return !while_typing(); }
  // opened while typing, and nothing selected yet
  bool while_typing() const { return while_typing_ && !menu_.selected; }
  // the candidates for the word as it now stands
  void replace(CompletionMenu menu) { menu_ = std::move(menu); }
  // the next candidate into the text
  void next(Document& doc) { menu_next(menu_, doc); }

 private:
  CompletionMenu menu_;
  const Bindings* bindings_;
  bool while_typing_ = false;
};

}  // namespace input

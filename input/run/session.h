// One editing session with no terminal: the document and what is kept about
// it (history, undo, the yank slot, the viewport's notes, a clipboard read in
// flight) and the ways of taking keys open on it, one on top of another.
// Keys go in, frames come out; a suspend, the external editor and the
// clipboard tool are asked of the host.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/document.h"
#include "input/document/history.h"
#include "input/document/undo.h"
#include "input/document/yank.h"
#include "input/keys/keys.h"
#include "input/render/layout.h"
#include "input/render/viewport.h"
#include "input/run/bindings.h"
#include "input/run/editor.h"
#include "input/run/modes.h"

namespace input {

// what the clipboard held instead of a text
struct ClipboardImage {
  std::string data;
  std::string mime;  // "image/png", ...
};

// A clipboard read in flight, as the session sees it.
class ClipboardRead {
 public:
  virtual ~ClipboardRead() = default;
  // true once the read has finished, never blocking
  virtual bool done() const = 0;
  // after done(): the text, or none when the read failed; once
  virtual std::optional<std::string> take() = 0;
  // after done(): an image found with no text beside it (read only when the host names images); once
  virtual std::optional<ClipboardImage> take_image() { return std::nullopt; }
  // the text was looked at as it came and needs no other pass
  virtual bool clean() const { return false; }
};

// What the session asks of whoever runs it.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual std::unique_ptr<ClipboardRead> start_clipboard_read() = 0;
  // Ctrl+Z: true when the process was stopped and continued
  virtual bool suspend() = 0;
  // the whole text in the user's editor
  virtual void edit_externally(Document& doc) = 0;
  // Asks the completer about the text and cursor off the key path; the
  // answer comes back through Session::take_completions. False: the host
  // runs it nowhere else, and the session asks it on the spot.
  virtual bool ask_completions(std::string_view /*text*/, std::size_t /*cursor*/) { return false; }
};

// How the session ends: by a key, by the host (Ended), or (the run's) by
// the idle limit.
enum class Ending { None, Submit, Interrupt, Abort, TimedOut, Ended };

// What the run does after a key: end, or draw before the next key (a submit
// waiting for its clipboard read, a match, a return from a stop), or go on.
struct KeyOutcome {
  Ending ending = Ending::None;
  bool draw_first = false;
};

// How the viewport hears of a change.
enum class Seen {
  Nothing,  // the cursor moved, no more
  Changes,  // each change, against the collapsed pastes and cursor before it
  Whole,    // the whole text may have changed
  From,     // everything from `from` on
};

// One change made to count: how it is seen and kept.
struct Commit {
  Seen seen = Seen::Changes;
  std::size_t from = 0;       // Seen::From
  bool undone = false;        // the changes are undo's own reverts
  bool kill = false;          // what the last change removed, Ctrl+Y brings back
  bool close_step = true;     // an undo step ends here
  bool typed = false;         // typing joins the step before
};

// what stood before an action, for the viewport's and the kill slot's notes
struct Before {
  std::size_t cursor = 0;
  CollapsedPastes pastes;
};

class Session {
 public:
  Session(Document doc, const EditorOptions& options, SessionHost& host);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One key through the open modes, the top one first.
  KeyOutcome on_key(const KeyEvent& event);
  // the text with the open modes' rows under it, in the height left to it
  Frame frame(std::string_view prompt, std::size_t width, std::size_t height);
  // a mode showing rows of its own was open at the last frame
  bool frame_had_rows() const { return frame_had_rows_; }
  // Every mode but editing closed, the text as the last of them left it.
  void close_modes();
  // the host's status rows under everything else; empty: none
  void set_status(std::string status) { status_ = std::move(status); }
  // the prompt changed: the rows of the first line are laid out afresh
  void prompt_changed();

  // One look at the clipboard read in flight, never waiting: a read whose
  // placeholder was deleted is dropped, one that finished lands. True when
  // its text landed.
  bool take_read();
  bool reading() const { return read_ != nullptr; }
  bool read_done() const { return read_ != nullptr && read_->done(); }
  // The text is to go: true when it can at once; false when a clipboard
  // read is on its way, which the text now waits for.
  bool submit();
  // a submit came while the read was on its way: the text goes once it is in
  bool waiting_to_submit() const { return modes_.size() > 1 && modes_.back()->waits_for_read(); }
  // a Tab's ask is on its way to the completer
  bool waiting_for_completions() const { return modes_.size() > 1 && modes_.back()->waits_for_completions(); }
  // AutoReturn: the text is one of the options (a candidate the menu put in is tried, not chosen)
  bool matches_option() const;
  // The completer's answer about a text and cursor: used when it answers the
  // latest ask and the text and cursor are still those, else dropped. True
  // when it was used.
  bool take_completions(std::string_view text, std::size_t cursor, Candidates candidates);

  const Document& document() const { return doc_; }
  // the mode on top of the stack: editing when no other is open
  Mode& top_mode() { return *modes_.back(); }
  // the changes the last key (or read landing) made count, oldest first
  std::span<const TextChange> last_changes() const { return changes_; }
  // the text, taken out when the session ends
  std::string take_text() { return std::move(doc_.text); }

  // for the modes
  Document& doc() { return doc_; }
  History& history() { return history_; }
  ViewportCache& viewport() { return viewport_; }
  const Bindings& bindings() const { return bindings_; }
  const EditorOptions& options() const { return options_; }
  Before before(bool moves_only) const {
    // mostly none, a few at most; a move needs none
    return {doc_.cursor, moves_only || doc_.pastes.empty() ? CollapsedPastes{} : doc_.pastes};
  }
  void commit(const Commit& commit, const Before& before);
  void push(std::unique_ptr<Mode> mode);
  // editing's part of an action
  void act(Action action, const KeyEvent& event);
  void end_with(Ending ending) { outcome_.ending = ending; }
  void draw_first() { outcome_.draw_first = true; }
  // a mode open whose changes to the text are only tried
  bool tentative() const;
  // the answer on its way is no longer wanted
  void forget_completions() { asked_.reset(); }

 private:
  enum class Effect { Edited, Replaced, Undone };
  void type(std::string_view text);
  Effect apply(Action action, const KeyEvent& event);
  void call_host(const KeyEvent& event);
  void ask_completions(bool typing);
  void use_completions(bool typing, Candidates candidates);
  void complete_with(Candidates candidates);
  void show_while_typing(Candidates candidates);
  void refresh_while_typing();
  MenuMode* menu_while_typing();
  void start_read(std::size_t start, std::size_t length);

  const EditorOptions& options_;
  SessionHost& host_;
  Bindings bindings_;  // the defaults, and the rows this run's mode lays over them
  Document doc_;
  History history_;
  UndoLog undo_;
  YankSlot yank_slot_;
  // Every change of the text is noted, so the viewport keeps what lies before it.
  ViewportCache viewport_;
  std::unique_ptr<ClipboardRead> read_;  // where its text lands is the loading collapsed paste
  std::vector<TextChange> changes_;      // the last commit's, its storage kept from key to key
  // Editing at the bottom. It never waits nor tries: what is asked at
  // every key looks only above it.
  std::vector<std::unique_ptr<Mode>> modes_;
  KeyOutcome outcome_;
  std::string status_;
  std::vector<std::string> status_rows_;  // the status as the last frame laid it out
  bool frame_had_rows_ = false;
  // what the completer was last asked about, while its answer is wanted
  struct CompletionAsk {
    std::string text;
    std::size_t cursor = 0;
    bool typing = false;  // for the menu while typing, not a Tab
  };
  std::optional<CompletionAsk> asked_;
  bool typed_ = false;  // the key typed or deleted a character: the menu while typing asks again
};

}  // namespace input

#include "input/run/session.h"

#include <utility>

#include "input/document/completion.h"
#include "input/document/editing.h"
#include "input/document/paste.h"
#include "input/render/panel.h"

namespace input {

namespace {

constexpr std::string_view read_placeholder = "[...]";

}  // namespace

// What a host's callable sees of the session while it runs.
class HostPress : public KeyPress {
 public:
  explicit HostPress(Session& session) : session_(session) {}
  std::string_view text() const override { return session_.document().text; }
  std::size_t cursor() const override { return session_.document().cursor; }
  void insert(std::string_view text) override {
    const Before was = session_.before(false);
    insert_at_cursor(session_.doc(), text);
    session_.commit({.close_step = !session_.reading() && !session_.tentative()}, was);
  }
  void submit() override { session_.act(Action::Submit, {}); }
  void end() override { session_.end_with(Ending::Ended); }

 private:
  Session& session_;
};

Session::Session(Document doc, const EditorOptions& options, SessionHost& host)
    : options_(options),
      host_(host),
      doc_(std::move(doc)),
      history_(make_history(options.history, options.history_pastes)) {
  if (options.mode == EditorMode::Edit) bindings_.bind({Keymap::Editing, Key::CtrlA, Action::Abort});
  if (options.mode == EditorMode::Edit && options.enter_newline) {
    bindings_.bind({Keymap::Editing, Key::Enter, Action::Newline});
  }
  for (const HostBinding& row : options.keys) bindings_.bind(row);
  take_changes(doc_);  // undo starts from the document as given
  undo_ = make_undo_log(doc_, history_.position);
  modes_.push_back(std::make_unique<EditingMode>());
}

Session::~Session() = default;

KeyOutcome Session::on_key(const KeyEvent& event) {
  outcome_ = {};
  changes_.clear();
  typed_ = false;
  if (modes_.size() == 1) {
    // editing alone, the mode of nearly every key: its action straight from the table
    act(bindings_.editing(event.key), event);
    if (typed_) refresh_while_typing();
    return outcome_;
  }
  // from the top down: a mode that passes the key hands it to the one below
  for (std::size_t i = modes_.size(); i-- > 0;) {
    const ModeEnd end = modes_[i]->on_key(event, *this);
    if (end == ModeEnd::Stay) break;
    if (end == ModeEnd::Pass) continue;
    // by its place: the key may have opened another above it
    modes_.erase(modes_.begin() + static_cast<std::ptrdiff_t>(i));
    if (end == ModeEnd::Accept || end == ModeEnd::Cancel) {
      if (matches_option()) draw_first();
      break;
    }
  }
  if (typed_) refresh_while_typing();
  return outcome_;
}

Frame Session::frame(std::string_view prompt, std::size_t width, std::size_t height) {
  Mode& top = *modes_.back();
  status_rows_.clear();
  if (!status_.empty()) status_rows_ = status_rows(status_, width);
  frame_had_rows_ = top.shows_rows() || !status_rows_.empty();
  return frame_with_mode(viewport_, prompt, doc_, top, width, height, {options_.placeholder, status_rows_});
}

void Session::prompt_changed() { note_edit(viewport_, 0); }

void Session::close_modes() {
  while (modes_.size() > 1) modes_.pop_back();
  asked_.reset();
}

bool Session::submit() {
  if (!read_) return true;
  if (!waiting_to_submit()) push(std::make_unique<SubmitWaitMode>());
  return false;
}

bool Session::tentative() const {
  for (std::size_t i = 1; i < modes_.size(); ++i) {
    if (modes_[i]->tentative()) return true;
  }
  return false;
}

bool Session::matches_option() const {
  return options_.mode == EditorMode::AutoReturn && !tentative() && options_.options.contains(doc_.text);
}

void Session::commit(const Commit& commit, const Before& before) {
  take_changes(doc_, changes_);
  switch (commit.seen) {
    case Seen::Nothing:
      break;
    case Seen::Changes:
      note_key(viewport_, changes_, doc_, before.pastes, before.cursor);
      break;
    case Seen::Whole:
      note_edit(viewport_, 0);
      break;
    case Seen::From:
      note_edit(viewport_, commit.from);
      break;
  }
  if (commit.kill && !changes_.empty()) keep_killed(yank_slot_, changes_.back(), before.pastes);
  if (!commit.undone) add_changes(undo_, changes_);
  if (commit.close_step) note_change(doc_, undo_, history_.position, commit.typed);
}

void Session::push(std::unique_ptr<Mode> mode) { modes_.push_back(std::move(mode)); }

void Session::act(Action action, const KeyEvent& event) {
  // a burst's every key: the short way
  if (action == Action::InsertText) {
    type(event.text);
    return;
  }
  const ActionInfo& info = action_info(action);
  if (!info.history_step) end_stepping(history_);
  switch (action) {
    case Action::Submit:
      if (submit()) {
        end_with(Ending::Submit);
      } else {
        draw_first();
      }
      return;
    case Action::Interrupt:
      end_with(Ending::Interrupt);
      return;
    case Action::Abort:
      end_with(Ending::Abort);
      return;
    case Action::CallHost:
      call_host(event);
      return;
    case Action::Complete:
      // its answer makes its own change
      if (read_ == nullptr && options_.completions) ask_completions(false);
      return;
    default:
      break;
  }
  const bool reading = read_ != nullptr;  // a clipboard read was in flight before this action
  const Before was = before(info.moves_only);
  const Effect effect = apply(action, event);
  const bool edited = effect == Effect::Edited;
  // A clipboard paste is one change from the key that asked for it to its
  // landing: keys in between join it; so is a completion, from the Tab
  // that opened the menu to the key that closes it.
  commit({.seen = edited ? (info.moves_only ? Seen::Nothing : Seen::Changes) : Seen::Whole,
          .undone = effect == Effect::Undone,
          .kill = edited && info.kills,
          .close_step = !reading && !tentative() && action != Action::PasteClipboard},
         was);
  typed_ = options_.complete_while_typing && action == Action::DeleteBefore;
  if (matches_option()) draw_first();
}

// Typing: what act() does for any other edit, with no look-up of the
// action's kind; typing joins the undo step before.
void Session::type(std::string_view text) {
  end_stepping(history_);
  const bool reading = read_ != nullptr;  // a clipboard read was in flight before this key
  const Before was = before(false);
  insert_at_cursor(doc_, text);
  // Checked after the insertion: the typed bytes may complete "/clip".
  // A "/clip" made partly of a collapsed paste's bytes is no command:
  // its placeholder would overlap that paste.
  if (!reading && clip_command_before_cursor(doc_)) start_read(doc_.cursor - clip_command.size(), clip_command.size());
  commit({.seen = Seen::Changes, .close_step = !reading && !tentative(), .typed = true}, was);
  typed_ = options_.complete_while_typing;
  if (matches_option()) draw_first();
}

// What the action does besides the document's own edits.
Session::Effect Session::apply(Action action, const KeyEvent& event) {
  const bool reading = read_ != nullptr;
  switch (action) {
    case Action::Suspend:
      if (host_.suspend()) draw_first();
      return Effect::Edited;
    case Action::CtrlXPrefix:
      push(std::make_unique<CtrlXMode>());
      return Effect::Edited;
    case Action::PasteClipboard:
      if (!reading) {
        const std::size_t at = doc_.cursor;
        insert_at_cursor(doc_, read_placeholder);
        start_read(at, read_placeholder.size());
      }
      return Effect::Edited;
    // While a clipboard read is in flight the text must keep its
    // placeholder: no history step, undo or external editor until it lands.
    case Action::PreviousLineOrEntry:
      if (!reading && step_older_from_start(doc_, history_)) return Effect::Replaced;
      break;
    case Action::NextLineOrEntry:
      if (!reading && step_newer_from_end(doc_, history_)) return Effect::Replaced;
      break;
    case Action::PreviousEntry:
      if (!reading && step_older(doc_, history_)) return Effect::Replaced;
      break;
    case Action::NextEntry:
      if (!reading && step_newer(doc_, history_)) return Effect::Replaced;
      break;
    case Action::Undo:
      if (!reading && undo_last(doc_, undo_, history_.position)) return Effect::Undone;
      return Effect::Edited;
    case Action::Yank:
      yank(doc_, yank_slot_);
      return Effect::Edited;
    case Action::SearchHistory:
      // its entry would replace the read's placeholder: not while a read is on its way
      if (!reading && !history_.entries.empty()) {
        push(std::make_unique<SearchMode>(history_.entries, history_.pastes, bindings_));
      }
      return Effect::Edited;
    case Action::ExternalEditor:
      if (reading) return Effect::Edited;
      host_.edit_externally(doc_);
      return Effect::Replaced;
    default:
      break;
  }
  apply_edit(action, doc_, event);
  return Effect::Edited;
}

// The host's callable, with what it may do to the session.
void Session::call_host(const KeyEvent& event) {
  if (!options_.host_key) return;
  HostPress press(*this);
  options_.host_key(event.key, press);
  if (matches_option()) draw_first();
}

// The completer is asked about the text as it is; a host that runs it off
// the key path answers later, a Tab's ask waiting meanwhile in a mode that
// any other key closes.
void Session::ask_completions(bool typing) {
  if (host_.ask_completions(doc_.text, doc_.cursor)) {
    asked_ = CompletionAsk{doc_.text, doc_.cursor, typing};
    if (!typing) push(std::make_unique<CompletionWaitMode>());
    return;
  }
  asked_.reset();
  use_completions(typing, options_.completions(doc_.text, doc_.cursor));
}

bool Session::take_completions(std::string_view text, std::size_t cursor, Candidates candidates) {
  if (!asked_ || asked_->text != text || asked_->cursor != cursor) return false;
  const bool typing = asked_->typing;
  asked_.reset();
  if (doc_.text != text || doc_.cursor != cursor) return false;
  use_completions(typing, std::move(candidates));
  return true;
}

// the answer about the text and cursor as they are
void Session::use_completions(bool typing, Candidates candidates) {
  tidy_candidates(candidates);
  if (typing) {
    show_while_typing(std::move(candidates));
    return;
  }
  std::size_t tabs = 0;
  if (auto* wait = dynamic_cast<CompletionWaitMode*>(modes_.back().get())) {
    tabs = wait->tabs();
    modes_.pop_back();
  }
  const Before was = before(false);
  complete_with(std::move(candidates));
  if (auto* menu = dynamic_cast<MenuMode*>(modes_.back().get())) {
    for (; tabs > 0; --tabs) menu->next(doc_);
  }
  // a completion is one undo step, from the Tab to the key that closes its menu
  commit({.seen = Seen::Changes, .close_step = !tentative()}, was);
  if (matches_option()) draw_first();
}

// Tab: one candidate goes in at once; many put in the longer head they
// share and open the menu, the next Tab putting the first in.
void Session::complete_with(Candidates candidates) {
  const std::size_t start = completion_word_start(doc_, doc_.cursor);
  if (complete_word(doc_, start, candidates) == CompletionStep::Menu) {
    push(std::make_unique<MenuMode>(open_menu(doc_, start, std::move(candidates)), bindings_));
  }
}

// The menu while typing: over editing alone, or over the menu it opened.
MenuMode* Session::menu_while_typing() {
  auto* menu = dynamic_cast<MenuMode*>(modes_.back().get());
  return menu != nullptr && menu->while_typing() ? menu : nullptr;
}

void Session::refresh_while_typing() {
  MenuMode* menu = menu_while_typing();
  if (modes_.size() > 1 && menu == nullptr) return;
  const std::size_t start = completion_word_start(doc_, doc_.cursor);
  if (read_ != nullptr || start == doc_.cursor) {
    if (menu != nullptr) modes_.pop_back();
    asked_.reset();
    return;
  }
  ask_completions(true);
}

// Opens, narrows or closes the menu while typing; nothing in it is
// selected, so the text stays as typed.
void Session::show_while_typing(Candidates candidates) {
  MenuMode* menu = menu_while_typing();
  if (modes_.size() > 1 && menu == nullptr) return;
  const std::size_t start = completion_word_start(doc_, doc_.cursor);
  const std::string_view word = std::string_view(doc_.text).substr(start, doc_.cursor - start);
  // the word as typed, alone, offers nothing
  if (candidates.size() == 1 && candidates.front().text == word) candidates.clear();
  if (candidates.empty()) {
    if (menu != nullptr) modes_.pop_back();
  } else if (menu != nullptr) {
    menu->replace(open_menu(doc_, start, std::move(candidates)));
  } else {
    push(std::make_unique<MenuMode>(open_menu(doc_, start, std::move(candidates)), bindings_, true));
  }
}

// the clipboard read: started over placeholder bytes the caller inserted
// at a cursor stop, outside every collapsed paste
void Session::start_read(std::size_t start, std::size_t length) {
  if (!start_clipboard_read(doc_, start, length)) return;
  read_ = host_.start_clipboard_read();
}

bool Session::take_read() {
  changes_.clear();
  if (!read_) return false;
  if (!clipboard_read_wanted(doc_)) {
    read_.reset();
    commit({.seen = Seen::Nothing}, {});
    return false;
  }
  if (!read_->done()) return false;
  std::optional<std::string> text = read_->take();
  const std::optional<ClipboardImage> image = read_->take_image();
  const bool clean = read_->clean();
  read_.reset();
  // An image (read only with images asked for) lands as the host's label.
  const ReadLanding landing = image ? finish_clipboard_read_as_label(doc_, options_.images(image->data, image->mime))
                                    : finish_clipboard_read(doc_, std::move(text), clean);
  // the loading collapsed paste is dropped or replaced by the text
  commit({.seen = Seen::From, .from = landing.at}, {});
  return landing.end == ReadEnd::Landed;
}

}  // namespace input

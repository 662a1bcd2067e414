#include "input/run/editor.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "input/document/completion.h"
#include "input/document/editing.h"
#include "input/document/history.h"
#include "input/document/history_search.h"
#include "input/document/paste.h"
#include "input/document/undo.h"
#include "input/document/yank.h"
#include "input/keys/keys.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/run/external_editor.h"
#include "input/run/modes.h"
#include "input/run/print_above.h"
#include "input/terminal/draw.h"
#include "input/terminal/fatal_signals.h"
#include "input/terminal/io.h"
#include "input/terminal/key_reader.h"
#include "input/terminal/keyboard.h"
#include "input/terminal/live.h"
#include "input/terminal/terminal.h"
#include "input/terminal/terminal_kind.h"
#include "input/terminal/waker.h"

namespace input {
namespace {

using Clock = std::chrono::steady_clock;

// While a submit waits for a clipboard read, how often Ctrl+C is looked for.
constexpr int pending_submit_wait_ms = 60;
constexpr int idle_wait_ms = 60000;
// Keys that keep coming after a burst (a paste without markers, squeezed
// through the terminal's small input buffer) join it: the frame waits for a
// pause this long, but is drawn at least this often while they last.
constexpr auto burst_pause = std::chrono::milliseconds(2);
constexpr auto burst_frame_interval = std::chrono::milliseconds(50);
constexpr std::string_view read_placeholder = "[...]";

std::once_flag locale_once;

// One run at a time: two would share the terminal, and the second would
// save the first one's raw attributes and "restore" them.
std::atomic<bool> run_active{false};

struct RunSlot {
  RunSlot() {
    if (run_active.exchange(true)) {
      throw std::runtime_error("another editing run is active: one run at a time");
    }
  }
  ~RunSlot() { run_active.store(false); }
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
};

// Gives the bytes the run read and did not use to the next run, on every
// way out.
struct HandOver {
  KeyReader& reader;
  std::string* to;
  ~HandOver() {
    if (to != nullptr) *to = reader.take_unread();
  }
};

// keys that only move the cursor: what the viewport keeps stays true
bool is_move(Key key) {
  switch (key) {
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
    case Key::CtrlE:
    case Key::CtrlLeft:
    case Key::CtrlRight:
    case Key::CtrlUp:
    case Key::CtrlDown:
    case Key::Unrecognized:
      return true;
    default:
      return false;
  }
}

const char* from_environment(const char* name) { return std::getenv(name); }

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// What one key did, as the loop and the notes need to know it.
enum class Effect {
  Edited,     // the text changed where the key's changes say (or only the cursor moved)
  Replaced,   // the whole text may have changed
  Undone,     // as Replaced; the changes are undo's own reverts
  Resumed,    // back from a stop: the frame is drawn before the next key
  Submit,     // ends the run with the text, once a clipboard read in flight lands
  Interrupt,  // Ctrl+C
  Abort,      // Ctrl+A in Edit mode
};

// One editing run: the terminal's modes, the document and what is kept
// about it, and the screen. Members are destroyed in reverse order: the
// unread bytes are handed over, the clipboard read is stopped and waited
// for while the terminal is still raw, then the keyboard and bracketed
// paste go off, the attributes are restored, text printed and not yet drawn
// is written after the block, and last the fatal signals are the host's
// again, on every way out.
class Run {
 public:
  Run(std::string_view prompt, Document doc, const EditorOptions& options)
      : options_(options),
        prompt_(prompt),
        in_(options.input_fd),
        out_(options.output_fd),
        fatal_(out_, clipboard::kill_reads_in_flight),
        printed_(waker_, out_),
        raw_(in_),
        paste_mode_(out_),
        keyboard_(out_, keyboard_wanted(from_environment)),
        reader_(in_, options.unread_input != nullptr ? std::exchange(*options.unread_input, {}) : std::string()),
        hand_over_{reader_, options.unread_input},
        doc_(std::move(doc)),
        history_(make_history(options.history, options.history_pastes)),
        rewraps_(terminal_rewraps()) {
    fatal_.set_attributes(in_, raw_.saved);
    update_restore();
    keyboard_.switch_on();  // known from an earlier run
    take_changes(doc_);  // undo starts from the document as given
    undo_ = make_undo_log(doc_, history_.position);
  }

  EditorResult go() {
    try {
      for (;;) {
        if (read_) take_read();
        redraw();
        if (state_ == State::Submitting) {
          if (!read_) return end({.text = std::move(doc_.text)});
          if (reader_.wait_for_interrupt(pending_submit_wait_ms, waker_.fd(), options_.signal_fd)) {
            return end({.interrupted = true});
          }
          waker_.clear();
          check_signals();
          continue;
        }
        if (matches_option()) {
          if (!read_) return end({.text = std::move(doc_.text)});
          state_ = State::Submitting;
          continue;
        }
        if (auto ending = wait_and_take_keys()) return end(std::move(*ending));
      }
    } catch (...) {
      // An error leaves the block as an ending does, so what the caller
      // prints next starts on a clean line; a second failure changes nothing.
      try {
        close_modes();
      } catch (...) {
      }
      try {
        leave_frame(screen_, out_);
      } catch (...) {
      }
      try {
        update_restore();
      } catch (...) {
      }
      throw;
    }
  }

 private:
  enum class State {
    Editing,
    Searching,   // Ctrl+R's search is open: search_ takes the keys
    Completing,  // Tab's menu is open: menu_ takes the keys
    // Enter, Ctrl+D or a match came while the clipboard read was on its
    // way: the run ends once the text is in, and reads no key but Ctrl+C.
    Submitting,
  };

  // What the loop does after a key: end the run, or draw before the next
  // key (a submit waiting for its clipboard read, a match, a return from a
  // stop), or go on with the burst.
  struct Next {
    std::optional<EditorResult> ending;
    bool draw_first = false;
  };

  // Waits for keys (or the time-out, a change of the window, a read that
  // finished) and takes every key already there: a burst costs one frame.
  std::optional<EditorResult> wait_and_take_keys() {
    for (;;) {
      int limit = idle_wait_ms;
      const bool timeout_enabled = options_.timeout_ms >= 1 && !read_;
      if (timeout_enabled) {
        const std::int64_t remaining = options_.timeout_ms - elapsed_ms(last_activity_);
        if (remaining < 1) return EditorResult{.timed_out = true};
        limit = static_cast<int>(remaining);
      }
      limit = settle_.wait_ms(limit);
      const Wake wake = wait_watching(
          [&](int ms) {
            const Ready ready = reader_.wait(ms, waker_.fd(), options_.signal_fd);
            // At a signal, and at least every watch interval (for a host
            // with no signal_fd): not at each key or wake.
            if (ready == Ready::Signal || ready == Ready::TimedOut ||
                Clock::now() - signals_checked_ >= std::chrono::milliseconds(watch_interval_ms)) {
              check_signals();
            }
            return ready;
          },
          out_, limit, screen_, window_, raw_);
      if (wake == Wake::Key) break;
      // Whatever woke it (a window signal too) is looked at now or at the
      // redraw: left set, it would end every wait at once until then.
      waker_.clear();
      // a signal alone changes nothing on the screen
      if (wake == Wake::Woken && (!read_ || !read_->done()) && !printed_.pending()) continue;
      if (wake == Wake::TimedOut && timeout_enabled && elapsed_ms(last_activity_) >= options_.timeout_ms) {
        return EditorResult{.timed_out = true};
      }
      return std::nullopt;
    }

    // A key that submits or makes a match stops the burst; the keys after
    // it stay in the reader, for this run or the next.
    const auto burst_start = Clock::now();
    std::size_t keys = 0;
    for (;;) {
      // the keys read together arrived together: one look at the clock
      // for all of them (a key that took long, Ctrl+G, sets its own time)
      const auto arrived = Clock::now();
      while (auto event = reader_.next()) {
        if (event->key == Key::KeyboardFlagsReply || event->key == Key::DeviceAttributesReply) {
          // the terminal's answers are no keys: no activity, no edit
          if (keyboard_.on_answer(*event)) {
            update_restore();
            keyboard_.switch_on();
          }
          continue;
        }
        last_activity_ = std::max(last_activity_, arrived);
        ++keys;
        Next next = on_key(*event);
        if (next.ending || next.draw_first) return std::move(next.ending);
      }
      // a single key (a person typing) is drawn at once
      if (keys < 2 || Clock::now() - burst_start >= burst_frame_interval ||
          !reader_.wait(static_cast<int>(burst_pause.count()))) {
        return std::nullopt;
      }
    }
  }

  // One key, its changes handed to the viewport, the kill slot and undo.
  Next on_key(const KeyEvent& event) {
    // an open mode takes the key first; one it gives back acts as while editing
    if (state_ == State::Searching) {
      if (auto next = search_key(event)) return *next;
    } else if (state_ == State::Completing) {
      if (auto next = menu_key(event)) return *next;
    }
    // Ctrl+X waits for the next key: Ctrl+E opens the editor, any other acts as usual
    const bool ctrl_x_e = after_ctrl_x_ && event.key == Key::CtrlE;
    after_ctrl_x_ = event.key == Key::CtrlX;
    history_saw_key(history_, event.key);
    const bool reading = read_ != nullptr;  // a clipboard read was in flight before this key
    const std::size_t cursor_before = doc_.cursor;
    // mostly none, a few at most; a move needs none
    const CollapsedPastes pastes_before = is_move(event.key) ? CollapsedPastes{} : doc_.pastes;

    const Effect effect = apply(event, ctrl_x_e);
    take_changes(doc_, key_changes_);
    const std::vector<TextChange>& changes = key_changes_;
    // A mode closed by this burst may still show: drawn away while the text
    // is here, before an ending takes it.
    if (effect == Effect::Submit || effect == Effect::Interrupt || effect == Effect::Abort) close_modes();
    switch (effect) {
      case Effect::Interrupt:
        return {.ending = EditorResult{.interrupted = true}};
      case Effect::Abort:
        return {.ending = EditorResult{.aborted = true}};
      case Effect::Submit:
        if (!read_) return {.ending = EditorResult{.text = std::move(doc_.text)}};
        state_ = State::Submitting;
        return {.ending = std::nullopt, .draw_first = true};
      case Effect::Replaced:
      case Effect::Undone:
        note_edit(viewport_, 0);
        break;
      case Effect::Resumed:
      case Effect::Edited:
        break;
    }
    if (effect == Effect::Edited) {
      if (!is_move(event.key)) note_key(viewport_, changes, doc_, pastes_before, cursor_before);
      if (is_kill_key(event.key) && !changes.empty()) keep_killed(yank_slot_, changes.back(), pastes_before);
    }
    if (effect != Effect::Undone) add_changes(undo_, changes);
    // A clipboard paste is one change from the key that asked for it to its
    // landing: keys in between join it; so is a completion, from the Tab
    // that opened the menu to the key that closes it.
    if (!reading && state_ != State::Completing && event.key != Key::CtrlV && event.key != Key::CtrlShiftV) {
      note_change(doc_, undo_, history_.position, event.key == Key::Text);
    }
    return {.ending = std::nullopt, .draw_first = effect == Effect::Resumed || matches_option()};
  }

  // What the key does to the document and the terminal.
  Effect apply(const KeyEvent& event, bool ctrl_x_e) {
    const bool reading = read_ != nullptr;
    switch (event.key) {
      case Key::Enter:
        if (options_.mode == EditorMode::Edit && options_.enter_newline) {
          insert_at_cursor(doc_, "\n");
          return Effect::Edited;
        }
        return Effect::Submit;
      case Key::CtrlD:
        return Effect::Submit;
      case Key::CtrlC:
        return Effect::Interrupt;
      case Key::CtrlA:
        if (options_.mode == EditorMode::Edit) return Effect::Abort;
        move_to_line_start(doc_);
        return Effect::Edited;
      case Key::CtrlZ:
        return suspend() ? Effect::Resumed : Effect::Edited;
      case Key::CtrlV:
      case Key::CtrlShiftV:
        if (!reading) {
          const std::size_t at = doc_.cursor;
          insert_at_cursor(doc_, read_placeholder);
          start_read(at, read_placeholder.size());
        }
        return Effect::Edited;
      // While a clipboard read is in flight the text must keep its
      // placeholder: no history step, undo or external editor until it lands.
      case Key::Up:
      case Key::Down:
      case Key::PageUp:
      case Key::PageDown:
        if (!reading && apply_history_key(doc_, history_, event.key)) return Effect::Replaced;
        apply_editing_key(doc_, event);
        return Effect::Edited;
      case Key::CtrlUnderscore:
        if (!reading && undo_last(doc_, undo_, history_.position)) return Effect::Undone;
        return Effect::Edited;
      case Key::CtrlY:
        yank(doc_, yank_slot_);
        return Effect::Edited;
      case Key::CtrlR:
        // its entry would replace the read's placeholder: not while a read is on its way
        if (!reading && !history_.entries.empty()) {
          search_.emplace(history_.entries, history_.pastes);
          state_ = State::Searching;
        }
        return Effect::Edited;
      case Key::Tab:
        if (!reading && options_.completions) complete();
        return Effect::Edited;
      case Key::CtrlE:
        if (!ctrl_x_e) {
          apply_editing_key(doc_, event);
          return Effect::Edited;
        }
        [[fallthrough]];
      case Key::CtrlG:
        if (reading) return Effect::Edited;
        open_external_editor();
        return Effect::Replaced;
      default:
        apply_editing_key(doc_, event);
        // Checked after the insertion: the typed bytes may complete "/clip".
        // A "/clip" made partly of a collapsed paste's bytes is no command:
        // its placeholder would overlap that paste.
        if (event.key == Key::Text && !reading && clip_command_before_cursor(doc_)) {
          start_read(doc_.cursor - clip_command.size(), clip_command.size());
        }
        return Effect::Edited;
    }
  }

  // A candidate the menu puts in the text is tried, not chosen: a match
  // counts once the menu closes on it.
  bool matches_option() const {
    return options_.mode == EditorMode::AutoReturn && state_ != State::Completing &&
           options_.options.contains(doc_.text);
  }

  // A key while Ctrl+R's search is open; none when the key, the search
  // ended or not, acts as while editing.
  std::optional<Next> search_key(const KeyEvent& event) {
    const ModeEnd end = search_->on_key(event);
    switch (end) {
      case ModeEnd::Stay:
        return Next{};
      case ModeEnd::Pass:
        return std::nullopt;
      case ModeEnd::Accept:
      case ModeEnd::AcceptAndPass:
        if (accept_search(search_->search(), doc_, history_)) note_replaced();
        break;
      case ModeEnd::Cancel:
      case ModeEnd::CancelAndPass:
        break;  // the text was never touched
    }
    search_.reset();
    state_ = State::Editing;
    if (end == ModeEnd::AcceptAndPass || end == ModeEnd::CancelAndPass) return std::nullopt;
    return Next{.ending = std::nullopt, .draw_first = matches_option()};
  }

  // A key while Tab's menu is open; none when the key, the menu closed or
  // not, acts as while editing.
  std::optional<Next> menu_key(const KeyEvent& event) {
    const std::size_t cursor_before = doc_.cursor;
    const CollapsedPastes pastes_before = doc_.pastes;
    const ModeEnd end = menu_->on_key(event, doc_);
    const std::vector<TextChange> changes = take_changes(doc_);
    note_key(viewport_, changes, doc_, pastes_before, cursor_before);
    add_changes(undo_, changes);
    if (end == ModeEnd::Stay) return Next{};
    if (end == ModeEnd::Pass) return std::nullopt;
    menu_.reset();
    state_ = State::Editing;
    note_change(doc_, undo_, history_.position, false);
    if (end == ModeEnd::AcceptAndPass || end == ModeEnd::CancelAndPass) return std::nullopt;
    return Next{.ending = std::nullopt, .draw_first = matches_option()};
  }

  // Tab: the candidates for the word before the cursor; one, or a longer
  // head they share, goes in at once, and many open the menu.
  void complete() {
    const std::size_t start = completion_word_start(doc_, doc_.cursor);
    std::vector<std::string> candidates = options_.completions(doc_.text, doc_.cursor);
    tidy_candidates(candidates);
    if (complete_word(doc_, start, candidates) == CompletionStep::Menu) {
      menu_.emplace(open_menu(doc_, start, std::move(candidates)));
      state_ = State::Completing;
    }
  }

  // The whole text replaced outside apply() (a search accepted): one undo
  // step, as a history step is.
  void note_replaced() {
    const std::vector<TextChange> changes = take_changes(doc_);
    note_edit(viewport_, 0);
    add_changes(undo_, changes);
    note_change(doc_, undo_, history_.position, false);
  }

  // An ending leaves no mode's rows on the screen: the text is drawn
  // without them first.
  void close_modes() {
    search_.reset();
    menu_.reset();
    if (state_ == State::Searching || state_ == State::Completing) state_ = State::Editing;
    if (panel_drawn_) redraw();
  }

  // the clipboard read: started over placeholder bytes the caller inserted
  // at a cursor stop, outside every collapsed paste
  void start_read(std::size_t start, std::size_t length) {
    if (!start_clipboard_read(doc_, start, length)) return;
    // The text is looked at as it comes, on the read's thread: a clean one
    // lands without another pass once the tool has ended.
    read_check_ = PasteCheck{};
    read_ = std::make_unique<clipboard::BackgroundRead>(
        [&waker = waker_] { waker.wake(); }, [&check = read_check_](std::string_view piece) { check.add(piece); },
        static_cast<bool>(options_.images));
  }

  // One look at the read in flight, never waiting for it: a read whose
  // placeholder was deleted is dropped; one that finished lands.
  void take_read() {
    if (!clipboard_read_wanted(doc_)) {
      read_.reset();
      note_change(doc_, undo_, history_.position, false);
      return;
    }
    if (!read_->done()) return;
    std::optional<std::string> text = read_->take();
    const std::optional<clipboard::Image> image = read_->take_image();
    read_.reset();
    // An image (read only with images asked for) lands as the host's label.
    const ReadLanding landing = image ? finish_clipboard_read_as_label(doc_, options_.images(image->data, image->mime))
                                      : finish_clipboard_read(doc_, std::move(text), read_check_.clean());
    // the loading collapsed paste is dropped or replaced by the text
    note_edit(viewport_, landing.at);
    add_changes(undo_, take_changes(doc_));
    note_change(doc_, undo_, history_.position, false);
    if (landing.end == ReadEnd::Landed) last_activity_ = Clock::now();
  }

  void redraw() {
    // time spent stopped is no idle time at the terminal
    if (take_back_if_lost(screen_, raw_, keyboard_, out_)) last_activity_ = Clock::now();
    const TerminalSize size = read_terminal_size(out_);
    note_window_signal(size);
    // while the window's size changes, the terminal alone moves the frame
    if (settle_.ready(screen_, size.columns, size.rows, Clock::now())) draw_at(size);
  }

  // A SIGWINCH since the last look: the window may have changed and come
  // back, so the frame on the screen is taken as moved even at the size
  // it was drawn for.
  void note_window_signal(const TerminalSize& size) {
    if (window_.take() && screen_.rows_drawn > 0) settle_.restart(size.columns, size.rows, Clock::now());
  }

  // Before the run leaves the block (a stop, an ending): drawn for the
  // window as it is now, whether its size has held still or not.
  void draw_now() {
    const TerminalSize size = read_terminal_size(out_);
    note_window_signal(size);
    draw_at(size);
  }

  void draw_at(const TerminalSize& size) {
    follow_size(size);
    printed_.draw(screen_, frame(size));
    update_restore();
  }

  // Before a draw: a frame drawn for another size, or left to the terminal
  // while the size changed, is taken off (what was printed above it and is
  // drawn again with it too), the new one laid out afresh. The one left to
  // the terminal is taken off even at the size it was drawn for: a cutting
  // terminal keeps what it cut meanwhile.
  void follow_size(const TerminalSize& size) {
    const bool moved = settle_.take_change();
    printed_.follow_window_size(screen_, size.columns, size.rows, rewraps_, moved);
    if (moved && screen_.rows_drawn > 0) {
      erase_frame(screen_, size.columns, size.rows, rewraps_, out_);
    } else {
      follow_window_size(screen_, size.columns, size.rows, rewraps_, out_);
    }
  }

  // the text, and an open mode's rows under it
  Frame frame(const TerminalSize& size) {
    panel_drawn_ = state_ == State::Searching || state_ == State::Completing;
    switch (state_) {
      case State::Searching:
        return search_->frame(viewport_, prompt_, doc_, size.columns, size.rows);
      case State::Completing:
        return menu_->frame(viewport_, prompt_, doc_, size.columns, size.rows);
      default:
        return build_visible_frame(viewport_, prompt_, doc_.text, doc_.cursor, doc_.pastes, size.columns, size.rows);
    }
  }

  // what a fatal signal writes to give the terminal back as it stands now
  void update_restore() {
    std::string bytes = render_leave(screen_);
    bytes += keyboard_.off_bytes();
    bytes += bracketed_paste_off;
    fatal_.set_restore_bytes(bytes);
  }

  void check_signals() {
    signals_checked_ = Clock::now();
    if (options_.check_signals) options_.check_signals();
  }

  // Ctrl+Z: true when the process was stopped and continued.
  bool suspend() {
    // keys of the same burst before this one show in the block left behind,
    // drawn for the window as it is, settled or not
    draw_now();
    if (!suspend_run(screen_, raw_, keyboard_, out_)) return false;
    last_activity_ = Clock::now();
    return true;
  }

  // The user's editor gets the terminal as it was before the run, the block
  // taken off; the frame is drawn anew where it was afterwards. A failure
  // shows only as the bell.
  void open_external_editor() {
    const bool edited = edit_in_external_editor(
        doc_, in_, out_,
        [&] {
          step_aside(screen_, raw_, keyboard_, out_, rewraps_);
          update_restore();
        },
        [&] { step_back(screen_, raw_, keyboard_, out_); });
    if (!edited) write_or_fail(out_, "\a");
    // the time in the editor is not idle time
    last_activity_ = Clock::now();
  }

  EditorResult end(EditorResult result) {
    close_modes();
    const TerminalSize size = read_terminal_size(out_);
    note_window_signal(size);
    if (result.text) {
      // The whole text, prompt first, reaches the scrollback: drawn as the
      // window shows it (with what was printed), then the rows above the
      // window written too, at the window's size now. The text is the
      // result's now, no longer the document's.
      const std::string& text = *result.text;
      result.pastes = doc_.pastes;
      follow_size(size);
      printed_.draw(screen_, build_visible_frame(viewport_, prompt_, text, doc_.cursor, doc_.pastes, size.columns,
                                                 size.rows));
      const DisplayText display = build_display_text(text, doc_.cursor, doc_.pastes);
      draw_final_frame(screen_, build_frame(prompt_, display.text, display.cursor, size.columns), out_);
    } else {
      // a frame left to the terminal while the size changed is drawn as the window is now
      if (settle_.pending()) draw_now();
      leave_frame(screen_, out_);
    }
    update_restore();
    return result;
  }

  const EditorOptions& options_;
  const std::string_view prompt_;
  const int in_;
  const int out_;
  FatalSignalGuard fatal_;
  Waker waker_;
  WindowSignal window_{waker_};
  // Text printed above the block while the run lives; what is left when it
  // ends is written once the terminal is restored.
  PrintedAbove printed_;
  RawModeGuard raw_;
  BracketedPasteMode paste_mode_;
  KeyboardMode keyboard_;
  KeyReader reader_;
  const HandOver hand_over_;
  PasteCheck read_check_;  // written by the read's thread until it is done
  std::unique_ptr<clipboard::BackgroundRead> read_;  // where its text lands is the loading collapsed paste

  Document doc_;
  History history_;
  UndoLog undo_;
  YankSlot yank_slot_;
  // Every change of the text is noted, so the viewport keeps what lies before it.
  ViewportCache viewport_;
  ScreenState screen_;
  Settle settle_;
  const bool rewraps_;

  State state_ = State::Editing;
  std::vector<TextChange> key_changes_;  // the last key's, its storage kept from key to key
  Clock::time_point signals_checked_ = Clock::now();
  std::optional<SearchMode> search_;  // while Searching
  std::optional<MenuMode> menu_;      // while Completing
  bool panel_drawn_ = false;          // the frame on the screen has a mode's rows under the text
  bool after_ctrl_x_ = false;
  Clock::time_point last_activity_ = Clock::now();
};

}  // namespace

EditorResult run_editor(std::string_view prompt, Document doc, const EditorOptions& options) {
  const RunSlot slot;
  std::call_once(locale_once, [] { std::setlocale(LC_CTYPE, ""); });
  Run run(prompt, std::move(doc), options);
  return run.go();
}

}  // namespace input

#include "input/run/editor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "clipboard/clipboard.h"
#include "clipboard/runner.h"
#include "input/document/editing.h"
#include "input/document/history.h"
#include "input/document/paste.h"
#include "input/document/undo.h"
#include "input/document/yank.h"
#include "input/keys/keys.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/run/external_editor.h"
#include "input/terminal/draw.h"
#include "input/terminal/key_reader.h"
#include "input/terminal/live.h"
#include "input/terminal/terminal.h"

namespace input {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int pending_paste_wait_ms = 60;
constexpr int idle_wait_ms = 60000;
// Keys that keep coming after a burst (a paste without markers, squeezed
// through the terminal's small input buffer) join it: the frame waits for a
// pause this long, but is drawn at least this often while they last.
constexpr auto burst_pause = std::chrono::milliseconds(2);
constexpr auto burst_frame_interval = std::chrono::milliseconds(50);
constexpr std::string_view paste_placeholder = "[...]";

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

// The clipboard read of one run; where its text lands is the document's
// loading record. The future comes from std::async, so dropping it waits for
// the thread: the reader never outlives the run.
struct PendingPaste {
  std::shared_ptr<clipboard::Cancel> cancel;  // stops the tool when the run ends first
  std::future<std::string> result;
  bool active = false;

  PendingPaste() = default;
  PendingPaste(const PendingPaste&) = delete;
  PendingPaste& operator=(const PendingPaste&) = delete;
  ~PendingPaste() { drop(); }

  // the text is not wanted: the tool is killed, the thread waited for
  void drop() {
    if (cancel) cancel->cancel();
    release();
  }

  void release() {
    if (result.valid()) result.wait();
    result = {};
    cancel.reset();
    active = false;
  }
};

// Reads the clipboard for the placeholder bytes [start, start + length).
void start_clipboard_fetch(Document& doc, PendingPaste& paste, std::size_t start, std::size_t length) {
  // the callers insert the bytes at a cursor stop, outside every record
  if (!mark_placeholder(doc, start, length)) return;
  auto cancel = std::make_shared<clipboard::Cancel>();
  paste.result = std::async(std::launch::async, [cancel] {
    const clipboard::CancelScope scope(*cancel);
    return clipboard::get_text();  // quiet: the editor owns the screen
  });
  paste.cancel = std::move(cancel);
  paste.active = true;
}

enum class FetchState { Landed, Failed, Pending };

// One look at the read in flight; never blocks while the read is running.
FetchState check_clipboard_fetch(Document& doc, PendingPaste& paste) {
  const auto index = find_loading_placeholder(doc);
  if (!index) {
    // Deleted with its bytes: whatever stands there now is the user's text,
    // which the clipboard must not overwrite.
    paste.drop();
    return FetchState::Failed;
  }
  if (paste.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return FetchState::Pending;

  std::string text;
  try {
    text = paste.result.get();
  } catch (...) {
    // the placeholder bytes stay as typed text
    remove_collapsed_paste(doc, *index);
    paste.release();
    return FetchState::Failed;
  }
  const CollapsedPaste& placeholder = doc.pastes[*index];
  land_paste(doc, placeholder.start, placeholder.length, std::move(text));
  paste.release();
  return FetchState::Landed;
}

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

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

EditorResult run_editor(std::string_view prompt, Document doc, const EditorOptions& run) {
  const RunSlot slot;
  const EditorMode mode = run.mode;
  const int timeout_ms = run.timeout_ms;
  const int in = run.input_fd;
  const int out = run.output_fd;
  std::call_once(locale_once, [] { std::setlocale(LC_CTYPE, ""); });

  // Destroyed in reverse order: the unread bytes are handed over, the paste
  // reader is stopped and waited for while the terminal is still raw, then
  // bracketed paste is switched off, then the attributes are restored, on
  // every way out.
  RawModeGuard raw_mode(in);
  BracketedPasteMode paste_mode(out);
  KeyReader reader(in, run.unread_input != nullptr ? std::exchange(*run.unread_input, {}) : std::string());
  const HandOver hand_over{reader, run.unread_input};
  PendingPaste paste;

  ScreenState screen;
  // Every change of the text below notes where it began, so the viewport
  // keeps what lies before it.
  ViewportCache viewport;
  const bool rewraps = terminal_rewraps();
  auto last_activity = Clock::now();
  const bool timeout_enabled = timeout_ms >= 1;
  // Enter, Ctrl+D or a match came while the clipboard read was pending: the
  // run ends once the text is in, and reads no key but Ctrl+C meanwhile.
  bool submitting = false;
  // the run came back from a stop: the frame is drawn before the next key
  bool resumed = false;

  doc.changes.clear();  // undo starts from the document as given
  History history = make_history(run.history);
  UndoLog undo = make_undo_log(doc, history.position);
  YankSlot yank_slot;
  bool after_ctrl_x = false;

  auto redraw = [&] {
    // time spent stopped is no idle time at the terminal
    if (take_back_if_lost(screen, raw_mode, out)) last_activity = Clock::now();
    const TerminalSize size = read_terminal_size(out);
    follow_window_size(screen, size.columns, size.rows, rewraps, out);
    draw_frame(screen,
               build_visible_frame(viewport, prompt, doc.text, doc.cursor, doc.pastes, size.columns, size.rows),
               out);
  };

  // The user's editor gets the terminal as it was before the run; the frame
  // is drawn anew afterwards. A failure shows only as the bell.
  auto open_external_editor = [&] {
    // keys of the same burst before this one show above the editor's output
    redraw();
    const bool edited = edit_in_external_editor(
        doc, in, out, [&] { step_out(screen, raw_mode, out); },
        [&] { step_back(screen, raw_mode, out); });
    if (!edited) write_all("\a", out);
    // the time in the editor is not idle time
    last_activity = Clock::now();
  };

  auto ending = [&](EditorResult result) {
    leave_frame(screen, out);
    return result;
  };
  auto matches_option = [&] { return mode == EditorMode::AutoReturn && run.options.contains(doc.text); };

  bool replaced = false;  // the last key may have changed the whole text
  // The journal's first changes, told to the viewport already; the undo log
  // takes them all at its next note.
  std::size_t changes_noted = 0;
  auto note_undo = [&](bool typed) {
    note_change(doc, undo, history.position, typed);
    changes_noted = 0;
  };

  // One key; an ending when it ends the run.
  auto apply_key = [&](const KeyEvent& event, bool ctrl_x_e) -> std::optional<EditorResult> {
    switch (event.key) {
      case Key::Enter:
        if (mode == EditorMode::Edit && run.enter_newline) {
          insert_at_cursor(doc, "\n");
          return std::nullopt;
        }
        [[fallthrough]];
      case Key::CtrlD:
        if (paste.active) {
          submitting = true;
          return std::nullopt;
        }
        return EditorResult{.text = std::move(doc.text)};
      case Key::CtrlC:
        return EditorResult{.interrupted = true};
      case Key::CtrlA:
        if (mode == EditorMode::Edit) return EditorResult{.aborted = true};
        move_to_line_start(doc);
        return std::nullopt;
      case Key::CtrlZ:
        // keys of the same burst before this one show in the block left behind
        redraw();
        if (suspend_run(screen, raw_mode, out)) {
          last_activity = Clock::now();
          resumed = true;
        }
        return std::nullopt;
      case Key::CtrlV:
      case Key::CtrlShiftV:
        if (!paste.active) {
          const std::size_t at = doc.cursor;
          insert_at_cursor(doc, paste_placeholder);
          start_clipboard_fetch(doc, paste, at, paste_placeholder.size());
        }
        return std::nullopt;
      // While a clipboard read is in flight the text must keep its
      // placeholder: no history step, undo or external editor until it lands.
      case Key::Up:
      case Key::Down:
      case Key::PageUp:
      case Key::PageDown:
        if (paste.active || !apply_history_key(doc, history, event.key)) {
          apply_editing_key(doc, event);
        } else {
          replaced = true;
        }
        return std::nullopt;
      case Key::Undo:
        if (!paste.active) replaced = undo_last(doc, undo, history.position);
        return std::nullopt;
      case Key::CtrlY:
        yank(doc, yank_slot);
        return std::nullopt;
      case Key::CtrlG:
        if (!paste.active) {
          open_external_editor();
          replaced = true;
        }
        return std::nullopt;
      case Key::CtrlE:
        if (!ctrl_x_e) {
          apply_editing_key(doc, event);
        } else if (!paste.active) {
          open_external_editor();
          replaced = true;
        }
        return std::nullopt;
      case Key::CtrlU:
      case Key::CtrlK:
      case Key::DeleteWord:
      case Key::CtrlDelete: {
        // the killed bytes are in the change the kill records
        const CollapsedPastes before = doc.pastes;
        const std::size_t made = doc.changes.size();
        apply_editing_key(doc, event);
        if (doc.changes.size() > made) keep_killed(yank_slot, doc.changes.back(), before);
        return std::nullopt;
      }
      default:
        apply_editing_key(doc, event);
        // Checked after the insertion: the typed bytes may complete "/clip".
        // A "/clip" made partly of a collapsed paste's bytes is no command:
        // its placeholder would overlap that paste.
        if (event.key == Key::Text && !paste.active && clip_command_before_cursor(doc)) {
          start_clipboard_fetch(doc, paste, doc.cursor - clip_command.size(), clip_command.size());
        }
        return std::nullopt;
    }
  };

  auto dispatch = [&](const KeyEvent& event) -> std::optional<EditorResult> {
    // Ctrl+X waits for the next key: Ctrl+E opens the editor, any other acts as usual
    const bool ctrl_x_e = after_ctrl_x && event.key == Key::CtrlE;
    after_ctrl_x = event.key == Key::CtrlX;
    history_saw_key(history, event.key);
    const bool reading = paste.active;  // a clipboard read was in flight before this key
    const std::size_t cursor_before = doc.cursor;
    // mostly none, a few at most; a move needs none
    const CollapsedPastes pastes_before = is_move(event.key) ? CollapsedPastes{} : doc.pastes;
    replaced = false;
    auto result = apply_key(event, ctrl_x_e);
    if (replaced) {
      note_edit(viewport, 0);
    } else if (!is_move(event.key)) {
      note_key(viewport, doc, changes_noted, pastes_before, cursor_before);
    }
    changes_noted = doc.changes.size();
    // A clipboard paste is one change from the key that asked for it to its
    // landing: keys in between join it.
    if (!result && !reading && event.key != Key::CtrlV && event.key != Key::CtrlShiftV) {
      note_undo(event.key == Key::Text);
    }
    return result;
  };


  try {
    for (;;) {
      bool pending = false;
      if (paste.active) {
        // the placeholder's record is dropped or replaced by the text
        if (const auto index = find_loading_placeholder(doc)) note_edit(viewport, doc.pastes[*index].start);
        switch (check_clipboard_fetch(doc, paste)) {
          case FetchState::Landed:
            last_activity = Clock::now();
            note_undo(false);
            break;
          case FetchState::Failed:
            note_undo(false);
            break;
          case FetchState::Pending:
            pending = true;
            break;
        }
      }

      redraw();

      if (submitting) {
        if (!pending) return ending(EditorResult{.text = std::move(doc.text)});
        if (reader.wait_for_interrupt(pending_paste_wait_ms)) return ending(EditorResult{.interrupted = true});
        continue;
      }
      if (matches_option()) {
        if (!pending) return ending(EditorResult{.text = std::move(doc.text)});
        submitting = true;
        continue;
      }

      int limit = idle_wait_ms;
      if (pending) {
        limit = pending_paste_wait_ms;
      } else if (timeout_enabled) {
        const std::int64_t remaining = timeout_ms - elapsed_ms(last_activity);
        if (remaining < 1) return ending(EditorResult{.timed_out = true});
        limit = static_cast<int>(remaining);
      }

      const Wake wake = wait_watching([&](int ms) { return reader.wait(ms); }, out, limit, screen, raw_mode);
      if (wake == Wake::Changed) continue;
      if (wake == Wake::TimedOut) {
        if (timeout_enabled && !pending && elapsed_ms(last_activity) >= timeout_ms) {
          return ending(EditorResult{.timed_out = true});
        }
        continue;
      }

      // Every key already there before one redraw: a burst costs one frame.
      // A key that submits or makes a match stops the burst; the keys after
      // it stay in the reader, for this run or the next.
      const auto burst_start = Clock::now();
      std::size_t keys = 0;
      for (bool stopped = false; !stopped;) {
        while (auto event = reader.next()) {
          last_activity = Clock::now();
          ++keys;
          if (auto result = dispatch(*event)) return ending(std::move(*result));
          if (submitting || matches_option() || std::exchange(resumed, false)) {
            stopped = true;
            break;
          }
        }
        // a single key (a person typing) is drawn at once
        stopped = stopped || keys < 2 || Clock::now() - burst_start >= burst_frame_interval ||
                  !reader.wait(static_cast<int>(burst_pause.count()));
      }
    }
  } catch (...) {
    // An error leaves the block as an ending does, so what the caller
    // prints next starts on a clean line; a second failure changes nothing.
    try {
      leave_frame(screen, out);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace input

#include "input/editor.h"

#include <chrono>
#include <clocale>
#include <cstdint>
#include <future>
#include <mutex>
#include <utility>

#include "clipboard/clipboard.h"
#include "input/editing.h"
#include "input/external_editor.h"
#include "input/history.h"
#include "input/keys.h"
#include "input/live.h"
#include "input/paste.h"
#include "input/screen.h"
#include "input/terminal.h"
#include "input/undo.h"
#include "input/viewport.h"
#include "input/yank.h"

namespace input {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int pending_paste_wait_ms = 60;
constexpr int idle_wait_ms = 60000;
constexpr std::string_view paste_placeholder = "[...]";

std::once_flag locale_once;

// The clipboard read of one run. The future comes from std::async, so
// dropping it waits for the thread: the reader never outlives the run.
struct PendingPaste {
  std::future<std::string> result;
  std::size_t start = 0;
  std::size_t length = 0;
  bool active = false;
  bool shown = false;    // its placeholder record has been in the list
  bool dropped = false;  // the user deleted that record: the text is discarded

  PendingPaste() = default;
  PendingPaste(const PendingPaste&) = delete;
  PendingPaste& operator=(const PendingPaste&) = delete;
  ~PendingPaste() { release(); }

  void release() {
    if (result.valid()) result.wait();
    result = {};
    start = 0;
    length = 0;
    active = false;
    shown = false;
    dropped = false;
  }
};

void start_clipboard_fetch(PendingPaste& paste, std::size_t start, std::size_t length) {
  paste.result = std::async(std::launch::async, [] { return clipboard::get_text(false, false); });
  paste.start = start;
  paste.length = length;
  paste.active = true;
  paste.shown = false;
  paste.dropped = false;
}

enum class FetchState { Landed, Failed, Pending };

// One look at the read in flight; never blocks while the read is running.
FetchState check_clipboard_fetch(PendingPaste& paste, EditBuffer& buffer, CollapsedPastes& pastes) {
  if (const auto index = find_loading_placeholder(pastes)) {
    paste.start = pastes[*index].start;
    paste.length = pastes[*index].length;
  } else if (paste.shown) {
    // Deleted with its bytes: whatever now stands at the old offsets is the
    // user's text, which the clipboard must not overwrite.
    paste.dropped = true;
  }

  if (paste.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (!paste.dropped && paste.length != 0) {
      bool found = false;
      for (auto& record : pastes) {
        if (record.start == paste.start && record.length == paste.length) {
          record.label = loading_label;
          found = true;
          break;
        }
      }
      if (!found) add_collapsed_paste(pastes, paste.start, paste.length, std::string(loading_label));
      paste.shown = true;
    }
    return FetchState::Pending;
  }

  if (paste.dropped) {
    paste.release();
    return FetchState::Failed;
  }

  std::string text;
  try {
    text = paste.result.get();
  } catch (...) {
    // the placeholder bytes stay as typed text
    if (const auto index = find_loading_placeholder(pastes)) remove_collapsed_paste(pastes, *index);
    paste.release();
    return FetchState::Failed;
  }
  land_paste(buffer, pastes, paste.start, paste.length, std::move(text));
  paste.release();
  return FetchState::Landed;
}

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

EditorResult run_editor(std::string_view prompt, EditBuffer buffer, const EditorOptions& run) {
  const EditorMode mode = run.mode;
  const int timeout_ms = run.timeout_ms;
  const int in = run.input_fd;
  const int out = run.output_fd;
  std::call_once(locale_once, [] { std::setlocale(LC_CTYPE, ""); });

  // Destroyed in reverse order: the paste reader is waited for while the
  // terminal is still raw, then bracketed paste is switched off, then the
  // attributes are restored, on every way out.
  RawModeGuard raw_mode(in);
  BracketedPasteMode paste_mode(out);
  PendingPaste paste;

  CollapsedPastes pastes;
  ScreenState screen;
  const bool rewraps = terminal_rewraps();
  auto last_activity = Clock::now();
  const bool timeout_enabled = timeout_ms >= 1;

  History history = make_history(run.history);
  UndoLog undo = make_undo_log(buffer, pastes, history.position);
  YankSlot yank_slot;
  bool after_ctrl_x = false;

  // The user's editor gets the terminal as it was before the run; the frame
  // is drawn anew afterwards. A failure shows only as the bell.
  auto open_external_editor = [&] {
    const bool edited = edit_in_external_editor(
        buffer, pastes, in, out, [&] { step_out(screen, raw_mode, out); },
        [&] { step_back(screen, raw_mode, out); });
    if (!edited) write_all("\a", out);
    // the time in the editor is not idle time
    last_activity = Clock::now();
  };

  // leave_frame runs only for the regular endings: after an error the cursor
  // stays where the last frame put it.
  auto end_with_text = [&](std::string text) {
    leave_frame(screen, out);
    EditorResult result;
    result.text = std::move(text);
    return result;
  };
  auto end_interrupted = [&] {
    leave_frame(screen, out);
    EditorResult result;
    result.interrupted = true;
    return result;
  };
  auto end_timed_out = [&] {
    leave_frame(screen, out);
    EditorResult result;
    result.timed_out = true;
    return result;
  };

  for (;;) {
    bool pending = false;
    if (paste.active) {
      switch (check_clipboard_fetch(paste, buffer, pastes)) {
        case FetchState::Landed:
          last_activity = Clock::now();
          note_change(undo, buffer, pastes, history.position, false);
          break;
        case FetchState::Failed:
          note_change(undo, buffer, pastes, history.position, false);
          break;
        case FetchState::Pending:
          pending = true;
          break;
      }
    }

    // time spent stopped is no idle time at the terminal
    if (take_back_if_lost(screen, raw_mode, out)) last_activity = Clock::now();
    const TerminalSize size = read_terminal_size(out);
    follow_window_size(screen, size.columns, size.rows, rewraps, out);
    draw_frame(screen, build_visible_frame(prompt, buffer.text, buffer.cursor, pastes, size.columns, size.rows), out);

    if (mode == EditorMode::AutoReturn && run.options.find(buffer.text) != run.options.end()) {
      return end_with_text(buffer.text);
    }

    int limit = idle_wait_ms;
    if (pending) {
      limit = pending_paste_wait_ms;
    } else if (timeout_enabled) {
      const std::int64_t remaining = timeout_ms - elapsed_ms(last_activity);
      if (remaining < 1) return end_timed_out();
      limit = static_cast<int>(remaining);
    }

    const Wake wake = wait_watching([&](int ms) { return wait_for_key_on(in, ms); }, out, limit, screen, raw_mode);
    if (wake == Wake::Changed) continue;
    if (wake == Wake::TimedOut) {
      if (timeout_enabled && !pending && elapsed_ms(last_activity) >= timeout_ms) return end_timed_out();
      continue;
    }

    const KeyEvent event = read_key(in);
    last_activity = Clock::now();
    // Ctrl+X waits for the next key: Ctrl+E opens the editor, any other acts as usual
    const bool ctrl_x_e = after_ctrl_x && event.key == Key::CtrlE;
    after_ctrl_x = event.key == Key::CtrlX;
    history_saw_key(history, event.key);
    const bool reading = paste.active;  // a clipboard read was in flight before this key

    switch (event.key) {
      case Key::Enter:
        if (mode == EditorMode::Edit && run.enter_newline) {
          insert_at_cursor(buffer, "\n", pastes);
        } else {
          return end_with_text(buffer.text);
        }
        break;
      case Key::CtrlD:
        return end_with_text(buffer.text);
      case Key::CtrlC:
        return end_interrupted();
      case Key::CtrlA:
        if (mode == EditorMode::Edit) {
          leave_frame(screen, out);
          EditorResult result;
          result.aborted = true;
          return result;
        }
        move_to_line_start(buffer, pastes);
        break;
      case Key::CtrlZ:
        if (suspend_run(screen, raw_mode, out)) last_activity = Clock::now();
        break;
      case Key::CtrlV:
      case Key::CtrlShiftV:
        if (!pending) {
          const std::size_t at = buffer.cursor;
          insert_at_cursor(buffer, paste_placeholder, pastes);
          start_clipboard_fetch(paste, at, paste_placeholder.size());
        }
        break;
      // While a clipboard read is in flight the text must keep its
      // placeholder: no history step, undo or external editor until it lands.
      case Key::Up:
      case Key::Down:
      case Key::PageUp:
      case Key::PageDown:
        if (paste.active || !apply_history_key(history, buffer, pastes, event.key)) {
          apply_editing_key(buffer, pastes, event);
        }
        break;
      case Key::Undo:
        if (!paste.active) undo_last(undo, buffer, pastes, history.position);
        break;
      case Key::CtrlY:
        yank(yank_slot, buffer, pastes);
        break;
      case Key::CtrlG:
        if (!paste.active) open_external_editor();
        break;
      case Key::CtrlE:
        if (!ctrl_x_e) {
          apply_editing_key(buffer, pastes, event);
        } else if (!paste.active) {
          open_external_editor();
        }
        break;
      case Key::CtrlU:
      case Key::CtrlK:
      case Key::DeleteWord:
      case Key::CtrlDelete: {
        const EditState before{buffer, pastes};
        apply_editing_key(buffer, pastes, event);
        keep_killed(yank_slot, before, buffer);
        break;
      }
      default:
        apply_editing_key(buffer, pastes, event);
        // Checked after the insertion: the typed bytes may complete "/clip".
        // A "/clip" made partly of a collapsed paste's bytes is no command:
        // its placeholder would overlap that paste.
        if (event.key == Key::Text && !pending && clip_command_before_cursor(buffer, pastes)) {
          start_clipboard_fetch(paste, buffer.cursor - clip_command.size(), clip_command.size());
        }
        break;
    }
    // A clipboard paste is one change from the key that asked for it to its
    // landing: keys in between join it.
    if (!reading && event.key != Key::CtrlV && event.key != Key::CtrlShiftV) {
      note_change(undo, buffer, pastes, history.position, event.key == Key::Text);
    }
  }
}

}  // namespace input

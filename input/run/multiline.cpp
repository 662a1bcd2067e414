#include "input/run/multiline.h"

#include <csignal>
#include <utility>

#include "input/run/editor.h"
#include "input/terminal/history_file.h"

namespace input {

const std::string timeout_sentinel = "KOVA_TIMEOUT_ERROR";
const std::string editing_aborted_sentinel = "EDITING_ABORTED";
const std::string help_multiline_input =
    "Ctrl+V or /clip: paste | Ctrl+N: newline | Ctrl+W/U/K: delete word/to-start/to-end\n"
    "Ctrl+Up/Down: buffer start/end | Enter or Ctrl+D: submit";
const std::string help_multiline_edit =
    "Ctrl+V or /clip: paste | Ctrl+N: newline | Ctrl+W/U/K: delete word/to-start/to-end\n"
    "Ctrl+Up/Down: buffer start/end | Ctrl+A: cancel | Ctrl+D: submit";
const std::string help_multiline_input_autoreturn =
    "Ctrl+V or /clip: paste | Ctrl+N: newline | Ctrl+W/U/K: delete word/to-start/to-end\n"
    "Ctrl+Up/Down: buffer start/end | Enter or Ctrl+D: submit (auto-submits on match)";

namespace {

// Keys typed after the one that ended a run (in the same burst) belong to the
// next run, as the terminal's own queue would keep them. Only the active run
// touches this, and only one run is active at a time.
std::string unread_input;

Document empty_document() {
  Document doc;
  doc.text.reserve(256);
  return doc;
}

// Ctrl+C reaches the caller as a real SIGINT: raw mode kept the terminal from
// sending one, and the caller's own handler decides what it means.
std::optional<std::string> map_result(EditorResult result, const RunHooks& hooks) {
  if (result.timed_out) return timeout_sentinel;
  if (result.aborted) return editing_aborted_sentinel;
  if (result.interrupted || result.ended) {
    if (hooks.outcome != nullptr) {
      hooks.outcome->interrupted = result.interrupted;
      hooks.outcome->ended = result.ended;
      if (result.interrupted) hooks.outcome->draft = std::move(result.text).value_or("");
    }
    if (result.interrupted && hooks.raise_sigint) std::raise(SIGINT);
    return std::nullopt;
  }
  return std::move(result.text);
}

// What every entry point asks of its run, from the caller's hooks.
EditorOptions run_options(int timeout_ms, EntryList history, const RunHooks& hooks) {
  EditorOptions run;
  run.timeout_ms = timeout_ms;
  run.unread_input = &unread_input;
  run.history = std::move(history);
  run.check_signals = hooks.check_signals;
  run.signal_fd = hooks.signal_fd;
  run.completions = hooks.completions;
  run.completer_may_block = hooks.completer_may_block;
  run.complete_while_typing = hooks.complete_while_typing;
  run.images = hooks.images;
  run.keys = hooks.keys;
  run.host_key = hooks.host_key;
  run.placeholder = hooks.placeholder;
  run.status = hooks.status;
  run.controls = hooks.controls;
  return run;
}

// The history file's entries after the caller's, their pastes' indices moved
// past them; a file that cannot be read adds nothing.
void add_history_file(EditorOptions& run, const RunHooks& hooks) {
  if (hooks.history_file.empty()) return;
  HistoryEntries file;
  std::string error;
  if (!read_history_file(hooks.history_file, hooks.history_size, file, error)) {
    if (hooks.warn) hooks.warn(error);
    return;
  }
  const std::size_t base = run.history.size();
  if (run.history.empty()) {
    run.history = std::move(file.texts);
  } else {
    run.history.append(file.texts);
  }
  for (EntryPastes& p : file.pastes) run.history_pastes.push_back({p.entry + base, std::move(p.pastes)});
}

// A submitted text joins the file; an ending without one adds nothing.
EditorResult run_with_history_file(std::string_view prompt, Document doc, EditorOptions& run,
                                   const RunHooks& hooks) {
  add_history_file(run, hooks);
  EditorResult result = run_editor(prompt, std::move(doc), run);
  // an interrupt's draft and a text the host ended the call on were not sent
  if (!hooks.history_file.empty() && result.text && !result.interrupted && !result.ended) {
    std::string error;
    if (!append_history_file(hooks.history_file, hooks.history_size, *result.text, result.pastes, error) &&
        hooks.warn) {
      hooks.warn(error);
    }
  }
  return result;
}

}  // namespace

std::string multiline_input(std::string_view prompt, int timeout_ms, EntryList history,
                            const RunHooks& hooks) {
  EditorOptions run = run_options(timeout_ms, std::move(history), hooks);
  return map_result(run_with_history_file(prompt, empty_document(), run, hooks), hooks).value_or("");
}

std::optional<std::string> multiline_edit(std::string_view prompt, std::string initial, bool enter_newline,
                                          int timeout_ms, EntryList history, const RunHooks& hooks) {
  // Taken over, not copied, unless it has no room to grow: the first key
  // typed would then move a text of megabytes while the user waits.
  const std::size_t size = initial.size();
  Document doc{std::move(initial), size};
  doc.text.reserve(size + size / 8 + 4096);
  EditorOptions run = run_options(timeout_ms, std::move(history), hooks);
  run.mode = EditorMode::Edit;
  run.enter_newline = enter_newline;
  return map_result(run_with_history_file(prompt, std::move(doc), run, hooks), hooks);
}

std::string multiline_input_autoreturn(std::string_view prompt, const std::vector<std::string>& options,
                                       int timeout_ms, EntryList history, const RunHooks& hooks) {
  EditorOptions run = run_options(timeout_ms, std::move(history), hooks);
  run.mode = EditorMode::AutoReturn;
  run.options = OptionSet(options.begin(), options.end());
  return map_result(run_with_history_file(prompt, empty_document(), run, hooks), hooks).value_or("");
}

}  // namespace input

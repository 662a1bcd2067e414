// The editor's entry operations and the texts they share with Python.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/completion.h"
#include "input/document/paste.h"
#include "input/document/history.h"
#include "input/terminal/history_file.h"
#include "input/run/editor.h"

namespace input {

extern const std::string timeout_sentinel;          // "KOVA_TIMEOUT_ERROR"
extern const std::string editing_aborted_sentinel;  // "EDITING_ABORTED"
extern const std::string help_multiline_input;
extern const std::string help_multiline_edit;
extern const std::string help_multiline_input_autoreturn;

// What the caller lends a run besides its texts; called on the run's thread.
struct RunHooks {
  // runs the host's signal handlers; what it throws ends the run (see EditorOptions)
  std::function<void()> check_signals;
  // readable when the host has a signal to handle (-1: none); check_signals empties it
  int signal_fd = -1;
  // Tab's candidates (none: Tab does nothing)
  Completer completions;
  bool completer_may_block = false;    // see EditorOptions
  bool complete_while_typing = false;
  // the label of a pasted clipboard image (none: an image pastes nothing)
  ImageLabeler images;
  // a file whose entries follow the history's and to which a submitted text
  // is added (empty: none), and how many of its newest entries it keeps
  std::string history_file;
  std::size_t history_size = default_history_size;
  // told why the history file could not be read or written; the run goes on
  // as without it (none: not told)
  std::function<void(const std::string& message)> warn;
  // the host's key bindings and the callable their CallHost rows call
  std::vector<HostBinding> keys{};
  HostKeyHandler host_key{};
  std::string placeholder{};
  std::string status{};
  std::shared_ptr<CallControls> controls{};
  // Ctrl+C raises SIGINT; false: the caller, told by the outcome, says what it means
  bool raise_sigint = true;
  // how the run ended, when the caller asks: the host's end, or an
  // interrupt and the text it left
  struct Outcome {
    bool interrupted = false;
    bool ended = false;
    std::string draft;
  };
  Outcome* outcome = nullptr;
};

// Each runs one editing run. Ctrl+C raises SIGINT in the process, then returns
// "" (or no value from multiline_edit); a time-out returns timeout_sentinel;
// an end the host asked for returns "" (or no value), the outcome saying so.
// history: earlier entries, oldest first, for Up/Down, Page Up/Down and
// Ctrl+R.
std::string multiline_input(std::string_view prompt, int timeout_ms, EntryList history = {},
                            const RunHooks& hooks = {});
std::optional<std::string> multiline_edit(std::string_view prompt, std::string initial, bool enter_newline,
                                          int timeout_ms, EntryList history = {},
                                          const RunHooks& hooks = {});
std::string multiline_input_autoreturn(std::string_view prompt, const std::vector<std::string>& options,
                                       int timeout_ms, EntryList history = {},
                                       const RunHooks& hooks = {});

}  // namespace input

// One editing run: raw mode, redraws, keys, and the endings.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/completion.h"
#include "input/document/document.h"
#include "input/document/paste.h"
#include "input/document/history.h"
#include "input/keys/keys.h"
#include "input/run/bindings.h"
#include "input/run/controls.h"

namespace input {

enum class EditorMode : int { Input = 0, Edit = 1, AutoReturn = 2 };

struct EditorResult {
  std::optional<std::string> text = std::nullopt;  // also the draft an interrupt leaves
  CollapsedPastes pastes = {};  // the collapsed pastes over the text returned
  bool interrupted = false;
  bool ended = false;  // by the host (CallControls::end, a key's end): it says what the call returns
  bool timed_out = false;
  bool aborted = false;  // Ctrl+A in Edit mode; the entry point names it
};

using OptionSet = std::set<std::string, std::less<>>;

// A key the host bound to a callable, as the callable sees it: the text now,
// and what it may do before editing goes on.
class KeyPress {
 public:
  virtual ~KeyPress() = default;
  virtual std::string_view text() const = 0;
  virtual std::size_t cursor() const = 0;  // a byte offset
  // at the cursor, one undo step
  virtual void insert(std::string_view text) = 0;
  // ends the run with the text, as Ctrl+D does
  virtual void submit() = 0;
  // ends the run as after Enter; the host says what the call returns
  virtual void end() = 0;
};
// called on the run's thread; what it throws ends the run and reaches the caller
using HostKeyHandler = std::function<void(Key key, KeyPress& press)>;

// What one run is asked to do, and where.
struct EditorOptions {
  EditorMode mode = EditorMode::Input;
  bool enter_newline = true;          // Edit mode: Enter inserts "\n" instead of submitting
  OptionSet options;                  // AutoReturn mode: a text equal to one ends the run
  int timeout_ms = 0;                 // idle limit; 0 or less: none
  EntryList history;                  // earlier entries, oldest first
  std::vector<EntryPastes> history_pastes;  // the collapsed pastes they had, ascending by entry
  Completer completions;              // Tab's candidates; none: Tab does nothing
  // the completer is the host's code and may take long: it runs on a thread
  // of its own, never on the key path
  bool completer_may_block = false;
  bool complete_while_typing = false;  // the menu opens as a word with candidates is typed
  // Names a clipboard image that Ctrl+V or /clip found with no text beside
  // it, on the run's thread, as the read lands; what it throws ends the run
  // (as check_signals). None: such a clipboard pastes nothing.
  ImageLabeler images;
  int input_fd = 0;                   // the terminal read and put into raw mode
  int output_fd = 1;                  // where frames go, and whose size is asked
  // Bytes read from the terminal and left unused: a run reads these first,
  // and leaves here what it read and did not use (keys typed after the one
  // that ended it), for the next run in the process. Null: none kept.
  std::string* unread_input = nullptr;
  // Lets the host run its signal handlers: called on the run's thread when a
  // signal interrupts the wait or signal_fd becomes readable, and at least
  // every watch interval; what it throws ends the run (the terminal given
  // back) and reaches the caller. It empties signal_fd.
  std::function<void()> check_signals;
  // readable when a signal the host handles has arrived (-1: none); wakes the wait
  int signal_fd = -1;
  // the host's rows of the binding table, and the callable of their CallHost actions
  std::vector<HostBinding> keys;
  HostKeyHandler host_key;
  std::string placeholder;  // shown dimmed after the prompt while the text is empty
  std::string status;       // rows under the text, until the controls change them
  // the status, the prompt and an ending, from the host's other threads
  std::shared_ptr<CallControls> controls;
};

// Runs the editor on the document as given (undo goes back no further), on
// the terminal of options' descriptors. Terminal and system-call failures
// raise std::runtime_error, after leaving the block as an ending does; the
// terminal is restored on every way out. One run at a time in a process: a
// call while another runs raises std::runtime_error before touching the
// terminal.
EditorResult run_editor(std::string_view prompt, Document doc, const EditorOptions& options);

}  // namespace input

// The host's completer on a thread of its own, so that no completer, however
// slow, holds up typing, Ctrl+C or the screen: it is asked about the latest
// text only, and its answer waits until the run takes it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/document/completion.h"

namespace input {

// What the completer said about a text and cursor: its candidates, or what
// it threw.
struct CompletionAnswer {
  std::string text;
  std::size_t cursor = 0;
  Candidates candidates;
  std::exception_ptr error;
};

class CompletionWorker {
 public:
  // wake: called on the worker's thread when an answer is there
  CompletionWorker(Completer completer, std::function<void()> wake);
  // A call in progress is left to finish on its own (the run does not wait
  // for it); its answer is dropped and nothing of the run is touched again.
  ~CompletionWorker();
  CompletionWorker(const CompletionWorker&) = delete;
  CompletionWorker& operator=(const CompletionWorker&) = delete;

  // The completer is to be asked about this text and cursor: at once when
  // idle, else once the call in progress returns, in place of any earlier
  // ask still waiting.
  void ask(std::string text, std::size_t cursor);
  // the answer of the last call that returned, once
  std::optional<CompletionAnswer> take();
  // an answer is there to take
  bool answered() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace input

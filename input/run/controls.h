// What the host changes of a running call from any thread: the status rows,
// the prompt, and an ending. The host makes one per call before the run
// starts; the run, while it lives, is woken for each change and takes them
// in its own loop, so that only its thread draws.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "input/terminal/waker.h"

namespace input {

class CallControls {
 public:
  // from any thread; before the run starts they are kept for it, after it
  // ends they change nothing
  void set_status(std::string_view text);
  void set_prompt(std::string_view text);
  // the call ends at once, as after Enter; the host says what it returns
  void end();

  // The run's side: while attached, each change wakes it.
  void attach(const Waker& waker);
  void detach();
  // what changed since the last take (none: unchanged), and whether an end was asked
  struct Changes {
    std::optional<std::string> status;
    std::optional<std::string> prompt;
    bool end = false;
  };
  Changes take();
  bool pending() const;

 private:
  void changed();  // with the lock held

  mutable std::mutex mutex_;
  const Waker* waker_ = nullptr;
  bool over_ = false;  // the run has ended
  Changes changes_;
};

}  // namespace input

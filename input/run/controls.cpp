/*
 * Collects, under one mutex, what is asked of a running call until the run takes it, the latest
 * status or prompt replacing an earlier one.
 */
#include "input/run/controls.h"

#include <utility>

namespace input {

void CallControls::set_status(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (over_) return;
  changes_.status = std::string(text);
  changed();
}

void CallControls::set_prompt(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (over_) return;
  changes_.prompt = std::string(text);
  changed();
}

void CallControls::end() {
  const std::lock_guard lock(mutex_);
  if (over_) return;
  changes_.end = true;
  changed();
}

// Called with the mutex held, so detach cannot return while a wake is under way.
void CallControls::changed() {
  if (waker_ != nullptr) waker_->wake();
}

// Changes made before this woke nothing, but they are kept: pending and take still find them.
void CallControls::attach(const Waker& waker) {
  const std::lock_guard lock(mutex_);
  waker_ = &waker;
}

void CallControls::detach() {
  const std::lock_guard lock(mutex_);
  waker_ = nullptr;
  over_ = true;
}

CallControls::Changes CallControls::take() {
  const std::lock_guard lock(mutex_);
  Changes out = std::move(changes_);
  // the end stays asked for: every later look sees it
  changes_ = {};
  changes_.end = out.end;
  return out;
}

bool CallControls::pending() const {
  const std::lock_guard lock(mutex_);
  return changes_.status || changes_.prompt || changes_.end;
}

}  // namespace input

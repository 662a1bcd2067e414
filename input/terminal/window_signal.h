// SIGWINCH while a run has the terminal. A drag can pass through a size and
// come back to the one drawn for between two looks at the window, while the
// terminal re-wrapped the block meanwhile; the signal says so every time.
// Caught only where nobody else takes it (its disposition is the default):
// a host's handler (C or Python) stays the host's, and the run then looks
// at the size as often as it waits.
#pragma once

#include "input/terminal/waker.h"

namespace input {

class WindowSignal {
 public:
  // each signal wakes waker, which must outlive this
  explicit WindowSignal(const Waker& waker);
  ~WindowSignal();  // the earlier disposition back
  WindowSignal(const WindowSignal&) = delete;
  WindowSignal& operator=(const WindowSignal&) = delete;

  bool caught() const { return caught_; }
  // a signal came since the last take
  bool pending() const;
  // pending(), and from now on the signals before are known
  bool take();

 private:
  bool caught_ = false;
  unsigned seen_ = 0;
};

}  // namespace input

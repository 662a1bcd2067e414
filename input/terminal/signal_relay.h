// A descriptor that stands in for a host's signal wake-up descriptor while a
// run waits: the host's handler writes a byte for each signal it notes,
// which wakes the run's wait, and what arrives is passed on to the
// descriptor it stood in for, whose reader (an event loop) still learns of
// every signal.
#pragma once

#include "input/terminal/waker.h"

namespace input {

class SignalRelay {
 public:
  SignalRelay() = default;  // raises "pipe" when no descriptors are left

  // the end the host's handler writes to; non-blocking, as handlers need
  int write_fd() const { return pipe_.write_fd(); }
  // the end a run's wait watches
  int fd() const { return pipe_.fd(); }
  // where what arrives goes on to (-1: nowhere)
  void forward_to(int fd) { forward_ = fd; }
  // Empties the relay, writing what it held on to the forward descriptor
  // (what that one has no room for is dropped, as the handler itself
  // would); true when anything had arrived. Never blocks.
  bool pass_on() const noexcept;

 private:
  Waker pipe_;  // woken by the host's handler, not by wake()
  int forward_ = -1;
};

}  // namespace input

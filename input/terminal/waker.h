// A descriptor the run's wait watches beside the terminal, made readable
// from other threads (or a signal handler) to wake it.
#pragma once

namespace input {

class Waker {
 public:
  Waker();  // raises "pipe" when no descriptors are left
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // makes fd() readable; async-signal-safe, from any thread, any number of times
  void wake() const noexcept;
  // empties it again, before the run looks at what woke it
  void clear() const noexcept;
  int fd() const { return read_end_; }
  // the end wake() writes to, for a writer of its own (a host's signal
  // handler); non-blocking
  int write_fd() const { return write_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

}  // namespace input

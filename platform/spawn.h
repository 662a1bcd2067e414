// Starting a child process: what its descriptors 0, 1 and 2 become, its
// process group, a signal for it when its starter goes, no stray
// descriptors. On Linux the child runs in the caller's memory until it execs
// (vfork-like), the calling thread waiting meanwhile; elsewhere it is forked.
// Either way it makes only async-signal-safe calls before exec, so any
// thread of a threaded program may start one.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <span>

namespace platform {

// What one of the child's descriptors 0, 1, 2 becomes.
struct Stream {
  enum class Kind { Inherit, Null, Pipe, Fd };
  Kind kind = Kind::Inherit;
  int fd = -1;  // for Fd
};
// the caller's descriptor of the same number, as it is
constexpr Stream inherit() { return {Stream::Kind::Inherit, -1}; }
// /dev/null, read-only as 0, write-only as 1 or 2
constexpr Stream dev_null() { return {Stream::Kind::Null, -1}; }
// one end of a new pipe; the caller's end is in Spawned::pipes
constexpr Stream new_pipe() { return {Stream::Kind::Pipe, -1}; }
// the caller's fd, open in the child even when it is close-on-exec
constexpr Stream use_fd(int fd) { return {Stream::Kind::Fd, fd}; }

// A disposition the child takes before exec.
struct SignalAction {
  int signal;
  struct sigaction action;
};

struct SpawnOptions {
  const char* const* argv = nullptr;  // program, its arguments, a null entry
  bool search_path = true;            // argv[0] looked up in PATH (execvp); otherwise a path (execv)
  Stream streams[3] = {};             // the child's 0, 1 and 2
  // A process group of its own, its id the child's pid: set by the child and
  // by the caller, so that it is in place whichever runs first.
  bool own_group = false;
  // Linux: the signal the child gets when the calling *thread* ends (not
  // the process), kept across exec, not given to the child's own children.
  // A child whose calling process is already gone when it is set exits at
  // once; a thread that ends before then goes unseen, so the thread is to
  // live at least until the child has exec'd (one that waits for it does).
  int death_signal = 0;
  // closes every descriptor above 2 in the child, close-on-exec or not
  bool close_other_fds = false;
  // set in the child, in order, before exec
  std::span<const SignalAction> signal_actions;
  // the child's signal mask; null keeps the calling thread's
  const sigset_t* signal_mask = nullptr;
  // Given the child's pid before any signal of the caller is let through,
  // so that a signal handler reading it never misses a started child.
  std::atomic<pid_t>* started = nullptr;
};

struct Spawned {
  pid_t pid = -1;                // -1 when nothing started (errno says why)
  int pipes[3] = {-1, -1, -1};   // the caller's end of each new_pipe(), close-on-exec
};

// Starts the child; the caller waits for it and closes the pipe ends. Every
// signal is held blocked in the calling thread until the child is started,
// and caught signals go back to their default in the child, so no handler
// of the caller ever runs there. A child that cannot set itself up or exec
// exits with status 127. The caller's errno is kept when a child started.
Spawned spawn(const SpawnOptions& options);

}  // namespace platform

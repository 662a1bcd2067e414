#include "clipboard/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <climits>
#include <thread>

#include "platform/posix.h"

namespace clipboard {

namespace {

using platform::Clock;
using platform::ms_left;
using platform::retry_on_eintr;

// One number on every architecture; older headers do not name it.
#ifdef SYS_close_range
constexpr long kSysCloseRange = SYS_close_range;
#else
constexpr long kSysCloseRange = 436;
#endif

void close_fd(int& fd) {
  if (fd >= 0) {
    // Linux frees the descriptor even when close reports EINTR: never retried.
    ::close(fd);
    fd = -1;
  }
}

// the cancel descriptor of this thread's CancelScope, -1 outside one
thread_local int cancel_fd = -1;

// A cancelled run's pipe reports a hang-up.
bool cancel_fired(const pollfd& p) { return p.fd >= 0 && p.revents != 0; }

bool cancelled() {
  if (cancel_fd < 0) return false;
  pollfd p{cancel_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && cancel_fired(p);
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    close_fd(read_end);
    close_fd(write_end);
  }
};

// Close-on-exec, so that a fork and exec on another thread does not carry
// our ends off into an unrelated child.
bool open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read_end = fds[0];
  p.write_end = fds[1];
  return true;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Everything the child needs is made before the fork: between fork and exec
// only async-signal-safe calls are allowed, as other threads may hold locks.
struct ChildSetup {
  sigset_t empty_mask;
  struct sigaction default_action;
  int fd_limit = 1024;
};

ChildSetup prepare_child() {
  ChildSetup setup;
  sigemptyset(&setup.empty_mask);
  setup.default_action = {};
  setup.default_action.sa_handler = SIG_DFL;
  sigemptyset(&setup.default_action.sa_mask);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    setup.fd_limit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  } else {
    setup.fd_limit = 1 << 20;
  }
  return setup;
}

// dup2 onto target; when fd already is the target, dup2 would keep its
// close-on-exec flag, so the flag is cleared instead.
void move_fd(int fd, int target) {
  if (fd == target) {
    ::fcntl(target, F_SETFD, 0);
  } else {
    retry_on_eintr([&] { return ::dup2(fd, target); });
  }
}

void redirect_to_dev_null(int first, int last) {
  const int null_fd = retry_on_eintr([] { return ::open("/dev/null", O_WRONLY); });
  if (null_fd < 0) return;
  for (int target = first; target <= last; ++target) move_fd(null_fd, target);
  // a null_fd above 2 goes with the rest below
}

// Tools such as xclip, xsel and wl-copy leave a process behind that serves
// the selection; any descriptor it inherits stays open as long as it lives.
// close_range through syscall: the C library's wrapper is new (glibc 2.34)
// and would tie the module to it; a kernel older than 5.9 says ENOSYS and
// the loop does the work.
void close_from_3(int fd_limit) {
  if (::syscall(kSysCloseRange, 3U, ~0U, 0U) == 0) return;
  for (int fd = 3; fd < fd_limit; ++fd) ::close(fd);
}

// Started as a shell would start it: the host may ignore or block SIGPIPE
// (Python ignores it), and both survive exec.
[[noreturn]] void exec_tool(Command command, const ChildSetup& setup) {
  ::sigaction(SIGPIPE, &setup.default_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &setup.empty_mask, nullptr);
  close_from_3(setup.fd_limit);
  // glibc's and musl's execvp search PATH without allocating.
  ::execvp(command[0], const_cast<char* const*>(command));
  ::_exit(127);
}

// The child of one run. It is reaped by whichever comes first: a check
// that finds it ended, the wait at the end of the run, or, on an early way
// out (exhausted memory while collecting output), the destructor, which
// kills it first.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      retry_on_eintr([&] { return ::waitpid(pid_, &raw, 0); });
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // true once the child has ended; never waits
  bool ended() {
    if (reaped_) return true;
    int raw = 0;
    const pid_t got = retry_on_eintr([&] { return ::waitpid(pid_, &raw, WNOHANG); });
    if (got == 0) return false;
    reaped_ = true;
    status_ = got == pid_ && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
  }

  // Waits until the deadline; past it the child is killed and reaped. Its
  // exit status, or -1 (signal, failed wait, killed).
  int wait(Clock::time_point deadline) {
    auto pause = std::chrono::microseconds(500);
    while (!ended()) {
      const auto now = Clock::now();
      if (now >= deadline || cancelled()) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        retry_on_eintr([&] { return ::waitpid(pid_, &raw, 0); });
        reaped_ = true;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return status_;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = -1;
};

enum class Transfer { Done, Failed, TimedOut };

// Writing into a pipe whose reader has gone raises SIGPIPE in the writing
// thread, which by default ends the process. It is held blocked around the
// writes and a signal they raised is taken back before unblocking.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &saved_);
    sigset_t pending;
    sigemptyset(&pending);
    already_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHold() {
    if (broke_ && !already_pending_) {
      const timespec no_wait{0, 0};
      retry_on_eintr([&] { return ::sigtimedwait(&pipe_set_, nullptr, &no_wait); });
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;
  void broke() { broke_ = true; }

 private:
  sigset_t pipe_set_;
  sigset_t saved_;
  bool already_pending_ = false;
  bool broke_ = false;
};

// Writes the text to a non-blocking fd; stops at the first failed or empty write.
Transfer write_within(int fd, std::string_view text, Clock::time_point deadline) {
  SigpipeHold hold;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == -1 && errno == EINTR) continue;
    if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = ms_left(deadline);
      if (left == 0) return Transfer::TimedOut;
      pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      if (::poll(p, 2, left) == -1 && errno != EINTR) return Transfer::Failed;
      if (cancel_fired(p[1])) return Transfer::TimedOut;  // the tool is killed at once
      continue;
    }
    if (n == -1 && errno == EPIPE) hold.broke();
    return Transfer::Failed;
  }
  return Transfer::Done;
}

// Appends what the tool writes on a non-blocking fd until end of data or
// an error. A process the tool leaves behind may hold the pipe open long
// after the tool itself has ended: once the tool has ended, what is already
// in the pipe is taken and the transfer is done.
Transfer read_within(int fd, std::string& out, Child& tool, Clock::time_point deadline) {
  char block[4096];
  bool tool_ended = false;
  int pause_ms = 1;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      out.append(block, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return Transfer::Done;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::Failed;
    if (tool_ended) return Transfer::Done;
    // Everything it wrote before it ended is in the pipe: read once more.
    if (tool.ended()) {
      tool_ended = true;
      continue;
    }
    const int left = ms_left(deadline);
    if (left == 0) return Transfer::TimedOut;
    // Woken by data, end of data or a cancel; otherwise, now and then, to
    // see whether the tool has ended.
    pollfd p[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int ready = ::poll(p, 2, std::min(left, pause_ms));
    if (ready == -1 && errno != EINTR) return Transfer::Failed;
    if (cancel_fired(p[1])) return Transfer::TimedOut;  // the tool is killed at once
    if (ready == 0) pause_ms = std::min(pause_ms * 2, 20);
  }
}

}  // namespace

int run_with_input(Command command, std::string_view text, int time_limit_ms) {
  if (command == nullptr || command[0] == nullptr || cancelled()) return -1;
  Pipe p;
  if (!open_pipe(p)) return -1;
  const ChildSetup setup = prepare_child();

  const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
  const pid_t pid = ::fork();
  if (pid == -1) return -1;
  if (pid == 0) {
    move_fd(p.read_end, 0);
    redirect_to_dev_null(1, 2);
    exec_tool(command, setup);
  }

  Child child(pid);
  close_fd(p.read_end);
  set_nonblocking(p.write_end);
  const Transfer sent = text.empty() ? Transfer::Done : write_within(p.write_end, text, deadline);
  // The tool sees the end of its input here.
  close_fd(p.write_end);
  // Past the deadline the wait kills the tool at once.
  const int status = child.wait(sent == Transfer::TimedOut ? Clock::time_point{} : deadline);
  return sent == Transfer::TimedOut ? -1 : status;
}

CommandResult run_and_capture(Command command, int time_limit_ms) {
  CommandResult result;
  if (command == nullptr || command[0] == nullptr || cancelled()) return result;
  Pipe p;
  if (!open_pipe(p)) return result;
  const ChildSetup setup = prepare_child();

  const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
  const pid_t pid = ::fork();
  if (pid == -1) return result;
  if (pid == 0) {
    // Standard input stays the caller's (the terminal, for the editor).
    move_fd(p.write_end, 1);
    redirect_to_dev_null(2, 2);
    exec_tool(command, setup);
  }

  Child child(pid);
  close_fd(p.write_end);
  set_nonblocking(p.read_end);
  const Transfer got = read_within(p.read_end, result.output, child, deadline);
  close_fd(p.read_end);
  const int status = child.wait(got == Transfer::TimedOut ? Clock::time_point{} : deadline);
  result.exit_code = got == Transfer::TimedOut ? -1 : status;
  return result;
}

std::string command_output(Command command, int time_limit_ms) {
  CommandResult result = run_and_capture(command, time_limit_ms);
  return result.exit_code == 0 ? std::move(result.output) : std::string();
}

Cancel::Cancel() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    read_end_ = fds[0];
    write_end_ = fds[1];
  }
}

Cancel::~Cancel() {
  close_fd(read_end_);
  close_fd(write_end_);
}

void Cancel::cancel() {
  // Closing the write end makes the read end report a hang-up to every poll;
  // the exchange keeps two callers from closing it twice.
  int fd = std::atomic_ref<int>(write_end_).exchange(-1);
  close_fd(fd);
}

CancelScope::CancelScope(const Cancel& cancel) : saved_(cancel_fd) { cancel_fd = cancel.fd(); }

CancelScope::~CancelScope() { cancel_fd = saved_; }

void report(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  platform::write_all(2, bytes);
}

}  // namespace clipboard

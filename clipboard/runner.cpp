#include "clipboard/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "clipboard/clipboard.h"
#include "platform/posix.h"
#include "platform/spawn.h"

namespace clipboard {

namespace {

using platform::Clock;
using platform::ms_left;
using platform::poll_until;
using platform::poll_within;
using platform::retry_on_eintr;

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

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The process groups of the reads in flight, for kill_reads_in_flight: 0 a
// free slot, -1 one taken by a read whose tool is not started yet.
constexpr std::size_t read_slots = 64;
constinit std::atomic<pid_t> read_groups[read_slots] = {};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// null when more reads than slots run at once: that one is not listed
std::atomic<pid_t>* claim_read_slot() {
  for (auto& slot : read_groups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, -1)) return &slot;
  }
  return nullptr;
}

// Started as a shell would start it: the host may ignore or block SIGPIPE
// (Python ignores it), and both survive exec. Tools such as xclip, xsel and
// wl-copy leave a process behind that serves the selection; any descriptor
// it inherits stays open as long as it lives, so only 0, 1 and 2 go along.
struct ToolStart {
  struct sigaction default_action {};
  platform::SignalAction sigpipe_default{};
  sigset_t empty_mask;
  platform::SpawnOptions options;

  ToolStart(Command command, platform::Stream in, platform::Stream out) {
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigpipe_default = {SIGPIPE, default_action};
    sigemptyset(&empty_mask);
    options.argv = command;
    options.streams[0] = in;
    options.streams[1] = out;
    options.streams[2] = platform::dev_null();
    options.close_other_fds = true;
    options.signal_actions = {&sigpipe_default, 1};
    options.signal_mask = &empty_mask;
  }
  ToolStart(const ToolStart&) = delete;
  ToolStart& operator=(const ToolStart&) = delete;
};

// The child of one run, started by the constructor (started() is false
// when it could not be). It is reaped by whichever comes first: a check
// that finds it ended, the wait at the end of the run, or, on an early way
// out (exhausted memory while collecting output), the destructor, which
// kills it first. A tool in a group of its own is killed with its group:
// while it is not reaped the group's id cannot go to another process, and
// its slot is freed before the reap for the same reason.
class Child {
 public:
  Child(ToolStart& start, std::atomic<pid_t>* slot) : slot_(slot) {
    start.options.started = slot;
    const platform::Spawned spawned = platform::spawn(start.options);
    if (spawned.pid == -1) {
      release_slot();
      return;
    }
    pid_ = spawned.pid;
    own_group_ = start.options.own_group;
    // one stream is a pipe: the caller's end of it
    for (int fd : spawned.pipes) {
      if (fd >= 0) pipe_ = fd;
    }
  }
  ~Child() {
    close_fd(pipe_);
    if (pid_ > 0 && !reaped_) kill_and_reap();
    release_slot();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  int& pipe() { return pipe_; }

  // true once the child has ended; never waits
  bool ended() {
    if (reaped_) return true;
    siginfo_t info{};
    if (retry_on_eintr([&] { return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT); }) == 0 &&
        info.si_pid == 0) {
      return false;
    }
    reap();
    return true;
  }

  // Waits until the deadline; past it the child is killed and reaped. Its
  // exit status, or -1 (signal, failed wait, killed).
  int wait(Clock::time_point deadline) {
    // A pidfd tells the end at once; without one (an old kernel, an
    // emulator) the look is repeated, soon at first: most tools end right
    // after their output.
#ifdef SYS_pidfd_open
    const int pidfd = reaped_ ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#else
    const int pidfd = -1;
#endif
    auto pause = std::chrono::microseconds(50);
    while (!ended()) {
      const auto now = Clock::now();
      if (now >= deadline || cancelled()) {
        kill_and_reap();
        break;
      }
      if (pidfd >= 0) {
        pollfd p[2] = {{pidfd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        (void)poll_within({p, cancel_fd >= 0 ? 2U : 1U}, std::min(ms_left(deadline), 20));
        continue;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    if (pidfd >= 0) ::close(pidfd);
    return status_;
  }

  // Kills the tool (with its group) even when it has just ended; status -1.
  void kill_and_reap() {
    if (reaped_) return;
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    reap();
    status_ = -1;
  }

 private:
  void release_slot() {
    if (slot_ != nullptr) slot_->store(0);
    slot_ = nullptr;
  }
  void reap() {
    release_slot();
    int raw = 0;
    const pid_t got = retry_on_eintr([&] { return ::waitpid(pid_, &raw, 0); });
    reaped_ = true;
    status_ = got == pid_ && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::atomic<pid_t>* slot_;
  pid_t pid_ = -1;
  bool own_group_ = false;
  int pipe_ = -1;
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
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, text.data() + done, text.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (ms_left(deadline) == 0) return Transfer::TimedOut;
      pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      if (poll_until(p, deadline) == -1) return Transfer::Failed;
      if (cancel_fired(p[1])) return Transfer::TimedOut;  // the tool is killed at once
      continue;
    }
    if (n == -1 && errno == EPIPE) hold.broke();
    return Transfer::Failed;
  }
  return Transfer::Done;
}

// Room for `more` bytes after the output's: doubled while the output is
// small; past a pipeful (64 KiB by default), at least 4 MiB, then
// fourfold. Untouched pages cost nothing, and a paste of a few megabytes is
// never copied to a larger buffer, least of all after its last bytes.
void make_room(std::string& out, std::size_t more) {
  constexpr std::size_t pipeful = 64 * 1024;
  constexpr std::size_t large = 4 * 1024 * 1024;
  const std::size_t need = out.size() + more;
  if (need <= out.capacity()) return;
  std::size_t room = std::max(need, 2 * out.capacity());
  if (need > pipeful) room = std::max({room, large, 4 * out.capacity()});
  out.reserve(room);
}

// Appends what the tool writes on a non-blocking fd until end of data or
// an error. A process the tool leaves behind may hold the pipe open long
// after the tool itself has ended: once the tool has ended, what is already
// in the pipe is taken and the transfer is done.
Transfer read_within(int fd, std::string& out, Child& tool, Clock::time_point deadline, const OutputWatch& watch) {
  bool tool_ended = false;
  int pause_ms = 1;
  for (;;) {
    // What the pipe holds is read straight into the output: a megabyte
    // costs a call per pipeful, and no byte is copied for nothing. The
    // output grows only for bytes that are there.
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == -1) waiting = 0;
    const std::size_t had = out.size();
    ssize_t n;
    if (waiting > 0) {
      const auto want = static_cast<std::size_t>(waiting);
      make_room(out, want);
      out.resize(had + want);
      n = retry_on_eintr([&] { return ::read(fd, out.data() + had, want); });
      out.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    } else {
      // nothing yet, or the end: learnt without growing the output
      char probe[4096];
      n = retry_on_eintr([&] { return ::read(fd, probe, sizeof probe); });
      if (n > 0) out.append(probe, static_cast<std::size_t>(n));
    }
    if (n > 0) {
      if (watch) watch(std::string_view(out).substr(had));
      continue;
    }
    if (n == 0) return Transfer::Done;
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
    const int ready = poll_within(p, std::min(left, pause_ms));
    if (ready == -1) return Transfer::Failed;
    if (cancel_fired(p[1])) return Transfer::TimedOut;  // the tool is killed at once
    if (ready == 0) pause_ms = std::min(pause_ms * 2, 20);
  }
}

}  // namespace

int run_with_input(Command command, std::string_view text, int time_limit_ms) {
  if (command == nullptr || command[0] == nullptr || cancelled()) return -1;
  // No group of its own: the process xclip or xsel leaves behind serves the
  // selection and must outlive the run and this program.
  ToolStart start(command, platform::new_pipe(), platform::dev_null());
  const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
  Child child(start, nullptr);
  if (!child.started()) return -1;

  set_nonblocking(child.pipe());
  const Transfer sent = text.empty() ? Transfer::Done : write_within(child.pipe(), text, deadline);
  // The tool sees the end of its input here.
  close_fd(child.pipe());
  if (sent == Transfer::TimedOut) {
    child.kill_and_reap();
    return -1;
  }
  return child.wait(deadline);
}

CommandResult run_and_capture(Command command, int time_limit_ms, const OutputWatch& watch) {
  CommandResult result;
  if (command == nullptr || command[0] == nullptr || cancelled()) return result;
  // Nothing to read there: the caller's standard input is the editor's
  // terminal, whose keys a reading tool would take (or, in a group of its
  // own, be stopped by SIGTTIN for).
  ToolStart start(command, platform::dev_null(), platform::new_pipe());
  start.options.own_group = true;
  start.options.death_signal = SIGKILL;
  const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
  Child child(start, claim_read_slot());
  if (!child.started()) return result;

  set_nonblocking(child.pipe());
  const Transfer got = read_within(child.pipe(), result.output, child, deadline, watch);
  close_fd(child.pipe());
  if (got == Transfer::TimedOut) {
    child.kill_and_reap();
    return result;
  }
  result.exit_code = child.wait(deadline);
  return result;
}

std::string command_output(Command command, int time_limit_ms, const OutputWatch& watch) {
  CommandResult result = run_and_capture(command, time_limit_ms, watch);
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

void kill_reads_in_flight() noexcept {
  const int saved_errno = errno;
  for (const auto& slot : read_groups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
  errno = saved_errno;
}

void report(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  platform::write_all(2, bytes);
}

}  // namespace clipboard

#include "platform/spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>

#include "platform/posix.h"

namespace platform {

namespace {

// The sanitizers, as GCC and as clang announce them.
#if defined(__SANITIZE_THREAD__)
#define KOVA_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOVA_ADDRESS_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOVA_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define KOVA_ADDRESS_SANITIZER 1
#endif
#endif

// The child shares the caller's memory until it execs (clone with CLONE_VM
// and CLONE_VFORK, as posix_spawn does): nothing of a process the editor's
// size is copied, nor torn down again at the exec. ThreadSanitizer would
// take the child's calls for the caller's, so its builds fork.
#if defined(__linux__) && !defined(KOVA_THREAD_SANITIZER)
#define KOVA_SPAWN_SHARES_MEMORY 1
#else
#define KOVA_SPAWN_SHARES_MEMORY 0
#endif

// The child's code before exec is not instrumented by AddressSanitizer: its
// stack frames would be taken from the calling thread's, shared with it.
#if defined(KOVA_ADDRESS_SANITIZER)
#define KOVA_CHILD_CODE __attribute__((no_sanitize_address))
#else
#define KOVA_CHILD_CODE
#endif

// One number on every architecture; older headers do not name it.
#ifdef SYS_close_range
constexpr long kSysCloseRange = SYS_close_range;
#else
constexpr long kSysCloseRange = 436;
#endif

// Descriptors the caller made for one spawn, closed on every way out.
struct Made {
  int child_side[3] = {-1, -1, -1};   // given to the child, closed by the caller once it started
  int caller_side[3] = {-1, -1, -1};  // pipe ends the caller keeps
  ~Made() {
    // Linux frees the descriptor even when close reports EINTR: never retried.
    for (int fd : child_side) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : caller_side) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// Everything the child needs is made before it starts.
struct ChildPlan {
  const SpawnOptions* options;
  int sources[3];  // what becomes 0, 1, 2; -1 leaves it as it is
  pid_t parent;
  sigset_t caller_mask;
  struct sigaction default_action;
  int fd_limit;
};

int open_fd_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  }
  return 1 << 20;
}

// close_range through syscall: the C library's wrapper is new (glibc 2.34)
// and would tie the module to it; a kernel older than 5.9 says ENOSYS and
// the loop does the work.
KOVA_CHILD_CODE void close_from_3(int fd_limit) {
  if (::syscall(kSysCloseRange, 3U, ~0U, 0U) == 0) return;
  for (int fd = 3; fd < fd_limit; ++fd) ::close(fd);
}

// Makes fd the child's target descriptor, kept across exec; dup2 onto
// itself would keep the close-on-exec flag, which is cleared instead. -1
// (errno set) on failure.
KOVA_CHILD_CODE int place_fd(int fd, int target) {
  // retry_on_eintr by hand: the shared template is instrumented in a sanitizer build
  int done;
  do {
    done = fd == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(fd, target);
  } while (done == -1 && errno == EINTR);
  return done;
}

// Async-signal-safe calls only from here to exec: another thread of the
// caller may hold a lock. Sharing the caller's memory, the child writes
// nothing but its own stack (and errno, the calling thread's, which the
// caller puts back).
[[noreturn]] KOVA_CHILD_CODE void run_child(const ChildPlan& plan) {
  const SpawnOptions& o = *plan.options;
  if (o.own_group) ::setpgid(0, 0);
#ifdef __linux__
  if (o.death_signal != 0) {
    ::prctl(PR_SET_PDEATHSIG, o.death_signal);
    // The caller may have ended before the line above: then nothing will
    // ever send the signal, and the child is already someone else's.
    if (::getppid() != plan.parent) ::_exit(127);
  }
#endif
  for (const SignalAction& s : o.signal_actions) ::sigaction(s.signal, &s.action, nullptr);
  // A caught signal runs the caller's handler, meant for the caller's
  // memory; exec would reset it anyway.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      ::sigaction(sig, &plan.default_action, nullptr);
    }
  }

  int sources[3] = {plan.sources[0], plan.sources[1], plan.sources[2]};
  // A source that is itself 0, 1 or 2 could be overwritten by a dup2 for
  // another number: moved above them first.
  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0 && sources[target] < 3 && sources[target] != target) {
      sources[target] = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
      if (sources[target] < 0) ::_exit(127);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0 && place_fd(sources[target], target) == -1) ::_exit(127);
  }
  if (o.close_other_fds) close_from_3(plan.fd_limit);

  ::sigprocmask(SIG_SETMASK, o.signal_mask != nullptr ? o.signal_mask : &plan.caller_mask, nullptr);
  // glibc's and musl's execvp search PATH without allocating.
  if (o.search_path) {
    ::execvp(o.argv[0], const_cast<char* const*>(o.argv));
  } else {
    ::execv(o.argv[0], const_cast<char* const*>(o.argv));
  }
  ::_exit(127);
}

#if KOVA_SPAWN_SHARES_MEMORY
KOVA_CHILD_CODE int child_entry(void* plan) { run_child(*static_cast<const ChildPlan*>(plan)); }

// Room for execvp's search of PATH (a name of up to PATH_MAX on the
// stack, as glibc makes it) and for a script's argument list.
std::size_t child_stack_size(const char* const* argv) {
  std::size_t args = 0;
  while (argv[args] != nullptr) ++args;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t wanted = 64 * 1024 + (args + 3) * sizeof(char*);
  return (wanted + page - 1) / page * page;
}

// Starts the child on a stack of its own; the calling thread resumes once
// it has exec'd or exited. -1 (errno set) when nothing started.
pid_t start_child(ChildPlan& plan) {
  const std::size_t size = child_stack_size(plan.options->argv);
  void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  const int saved_errno = errno;
  // the stack grows down on every architecture this builds for
  const pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + size, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_errno = errno;
  ::munmap(stack, size);
  // a started child's failed calls wrote the calling thread's errno
  errno = pid == -1 ? clone_errno : saved_errno;
  return pid;
}
#else
pid_t start_child(ChildPlan& plan) {
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  return pid;
}
#endif

}  // namespace

Spawned spawn(const SpawnOptions& options) {
  Spawned spawned;
  if (options.argv == nullptr || options.argv[0] == nullptr) {
    errno = EINVAL;
    return spawned;
  }
  Made made;
  ChildPlan plan{};
  plan.options = &options;
  for (int target = 0; target < 3; ++target) {
    const Stream& stream = options.streams[target];
    plan.sources[target] = -1;
    switch (stream.kind) {
      case Stream::Kind::Inherit:
        break;
      case Stream::Kind::Null: {
        const int flags = (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
        const int fd = retry_on_eintr([&] { return ::open("/dev/null", flags); });
        if (fd < 0) return spawned;
        made.child_side[target] = plan.sources[target] = fd;
        break;
      }
      case Stream::Kind::Pipe: {
        // Close-on-exec, so that a fork and exec on another thread does not
        // carry these ends off into an unrelated child.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return spawned;
        const bool child_reads = target == 0;
        made.child_side[target] = plan.sources[target] = child_reads ? fds[0] : fds[1];
        made.caller_side[target] = child_reads ? fds[1] : fds[0];
        break;
      }
      case Stream::Kind::Fd:
        if (stream.fd < 0) {
          errno = EBADF;
          return spawned;
        }
        plan.sources[target] = stream.fd;
        break;
    }
  }
  plan.fd_limit = options.close_other_fds ? open_fd_limit() : 0;
  plan.default_action = {};
  plan.default_action.sa_handler = SIG_DFL;
  sigemptyset(&plan.default_action.sa_mask);

  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &plan.caller_mask);
  plan.parent = ::getpid();
  const pid_t pid = start_child(plan);
  const int start_errno = errno;
  if (pid > 0) {
    // EACCES once the child has exec'd: it set the group itself by then.
    if (options.own_group) ::setpgid(pid, pid);
    if (options.started != nullptr) options.started->store(pid);
  }
  ::pthread_sigmask(SIG_SETMASK, &plan.caller_mask, nullptr);
  if (pid == -1) {
    errno = start_errno;
    return spawned;
  }
  spawned.pid = pid;
  for (int target = 0; target < 3; ++target) {
    spawned.pipes[target] = made.caller_side[target];
    made.caller_side[target] = -1;
  }
  return spawned;
}

}  // namespace platform

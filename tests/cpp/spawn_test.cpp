#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix.h"
#include "test_support.h"

namespace {

using platform::spawn;
using platform::SpawnOptions;

std::string temp_path(const char* name) { return test_support::temp_path("kova-spawn-", name); }
using test_support::slurp;

std::string read_to_end(int fd) {
  std::string out;
  char block[4096];
  ssize_t n;
  while ((n = platform::retry_on_eintr([&] { return ::read(fd, block, sizeof block); })) > 0) {
    out.append(block, static_cast<std::size_t>(n));
  }
  return out;
}

// the child's exit status, or 1000 + the signal that ended it
int wait_for(pid_t pid) {
  int raw = 0;
  if (platform::retry_on_eintr([&] { return ::waitpid(pid, &raw, 0); }) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
}

// A shell line run by the spawner with its output on a pipe.
struct Sh {
  std::string script;
  const char* argv[4];
  explicit Sh(std::string s) : script(std::move(s)), argv{"sh", "-c", script.c_str(), nullptr} {}
};

struct Ran {
  int status;
  std::string output;
};

Ran run(SpawnOptions options) {
  options.streams[1] = platform::new_pipe();
  const platform::Spawned child = spawn(options);
  if (child.pid == -1) return {-1, ""};
  Ran got{0, read_to_end(child.pipes[1])};
  ::close(child.pipes[1]);
  got.status = wait_for(child.pid);
  return got;
}

// What the child's descriptors are, by what they point at.
TEST(Spawn, StreamsBecomeWhatWasAsked) {
  const std::string file = temp_path("file");
  const int file_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file_fd, 0);
  Sh sh("readlink /proc/$$/fd/0 /proc/$$/fd/2; cat");
  SpawnOptions options;
  options.argv = sh.argv;
  options.streams[0] = platform::dev_null();
  options.streams[2] = platform::use_fd(file_fd);  // close-on-exec, and still given
  const Ran got = run(options);
  const std::string real_file = std::filesystem::canonical(file).string();  // as /proc shows it
  ::close(file_fd);
  std::remove(file.c_str());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.output, "/dev/null\n" + real_file + "\n");

  // a pipe as standard input: what is written there is what the child reads
  Sh cat("cat");
  options.argv = cat.argv;
  options.streams[0] = platform::new_pipe();
  options.streams[1] = platform::new_pipe();
  options.streams[2] = platform::inherit();
  const platform::Spawned child = spawn(options);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(platform::write_all(child.pipes[0], "through\n"));
  ::close(child.pipes[0]);
  EXPECT_EQ(read_to_end(child.pipes[1]), "through\n");
  ::close(child.pipes[1]);
  EXPECT_EQ(wait_for(child.pid), 0);
  EXPECT_EQ(child.pipes[2], -1);
}

// Given descriptors that are themselves 0, 1 or 2 in another order: none is
// overwritten before it is used.
TEST(Spawn, DescriptorsSwappedAmongTheStandardOnes) {
  const std::string out_path = temp_path("out");
  const std::string err_path = temp_path("err");
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(out >= 0 && err >= 0);
  std::fflush(nullptr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(out, 1);
  ::dup2(err, 2);

  Sh sh("echo to-one; echo to-two >&2");
  SpawnOptions options;
  options.argv = sh.argv;
  options.streams[1] = platform::use_fd(2);
  options.streams[2] = platform::use_fd(1);
  const platform::Spawned child = spawn(options);
  const int status = child.pid > 0 ? wait_for(child.pid) : -1;

  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  for (int fd : {saved_out, saved_err, out, err}) ::close(fd);
  const std::string in_out = slurp(out_path);
  const std::string in_err = slurp(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(in_out, "to-two\n");
  EXPECT_EQ(in_err, "to-one\n");
}

TEST(Spawn, OtherDescriptorsClosedOnlyWhenAsked) {
  int held[2];
  ASSERT_EQ(::pipe(held), 0);  // without close-on-exec, as a careless host makes them
  Sh sh("test -e /proc/$$/fd/" + std::to_string(held[1]) + " && echo open || echo closed");
  for (const bool close_others : {true, false}) {
    SpawnOptions options;
    options.argv = sh.argv;
    options.close_other_fds = close_others;
    const Ran got = run(options);
    EXPECT_EQ(got.output, close_others ? "closed\n" : "open\n");
  }
  ::close(held[0]);
  ::close(held[1]);
}

TEST(Spawn, ProcessGroup) {
  // field 5 of stat; "sh" has no space in its name
  Sh sh("cut -d' ' -f5 /proc/$$/stat; echo $$");
  for (const bool own : {true, false}) {
    SpawnOptions options;
    options.argv = sh.argv;
    options.own_group = own;
    std::atomic<pid_t> started{0};
    options.started = &started;
    const Ran got = run(options);
    std::istringstream lines(got.output);
    pid_t group = 0;
    pid_t pid = 0;
    lines >> group >> pid;
    EXPECT_EQ(started.load(), pid);
    EXPECT_EQ(group, own ? pid : ::getpgrp()) << own;
  }
}

// Dispositions set for the child, the caller's mask kept or replaced, and
// the caller's own handlers and mask as they were afterwards.
TEST(Spawn, SignalsOfTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction caught {};
  caught.sa_handler = [](int) {};
  sigemptyset(&caught.sa_mask);
  struct sigaction saved_usr1 {};
  ASSERT_EQ(::sigaction(SIGUSR1, &caught, &saved_usr1), 0);
  sigset_t blocked;
  sigset_t saved_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);

  const platform::SignalAction ignore_int[] = {{SIGINT, ignore}};
  sigset_t empty;
  sigemptyset(&empty);
  Sh sh("exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
  const struct {
    const char* label;
    const sigset_t* mask;
    bool blocked_usr2;
  } cases[] = {{"caller's mask", nullptr, true}, {"empty mask", &empty, false}};
  for (const auto& c : cases) {
    SpawnOptions options;
    options.argv = sh.argv;
    options.signal_actions = ignore_int;
    options.signal_mask = c.mask;
    const Ran got = run(options);
    unsigned long long mask = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(got.output.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &mask, &ignored), 2) << got.output;
    EXPECT_EQ((mask >> (SIGUSR2 - 1)) & 1, c.blocked_usr2 ? 1U : 0U) << c.label;
    EXPECT_EQ((ignored >> (SIGINT - 1)) & 1, 1U) << c.label;
  }

  struct sigaction now {};
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, caught.sa_handler);
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t mask_now;
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, &mask_now);
  ::sigaction(SIGUSR1, &saved_usr1, nullptr);
  EXPECT_EQ(sigismember(&mask_now, SIGUSR2), 1);
  EXPECT_EQ(sigismember(&mask_now, SIGTERM), 0);
}

// The death signal follows the thread that started the child, not the
// process: it comes as soon as that thread ends.
TEST(Spawn, DeathSignalWhenTheStartingThreadEnds) {
  Sh sh("echo started; exec sleep 1000");
  SpawnOptions options;
  options.argv = sh.argv;
  options.death_signal = SIGKILL;
  options.streams[1] = platform::new_pipe();
  pid_t pid = -1;
  std::thread([&] {
    const platform::Spawned child = spawn(options);
    pid = child.pid;
    if (pid == -1) return;
    // The signal is set by then: a thread that ended earlier would go unseen.
    char line[8];
    platform::retry_on_eintr([&] { return ::read(child.pipes[1], line, sizeof line); });
    ::close(child.pipes[1]);
  }).join();
  ASSERT_GT(pid, 0);
  int raw = 0;
  pid_t ended = 0;
  for (int i = 0; i < 2000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &raw, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {  // within 20 seconds
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
  }
  EXPECT_EQ(ended, pid);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
}

TEST(Spawn, NothingToStartOrNothingFound) {
  SpawnOptions options;
  errno = 0;
  EXPECT_EQ(spawn(options).pid, -1);
  EXPECT_EQ(errno, EINVAL);

  const char* missing[] = {"kova-no-such-program", nullptr};
  const char* no_path[] = {"/nonexistent/kova-program", nullptr};
  for (const auto* argv : {missing, no_path}) {
    options.argv = argv;
    options.search_path = argv == missing;
    // the child's failed exec leaves the caller's errno as it was
    errno = EDOM;
    const platform::Spawned child = spawn(options);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(errno, EDOM) << argv[0];
    EXPECT_EQ(wait_for(child.pid), 127) << argv[0];
  }
}

}  // namespace

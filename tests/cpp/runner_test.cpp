#include "clipboard/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"
#include "test_support.h"

namespace {

using clipboard::Cancel;
using clipboard::CancelScope;
using clipboard::command_output;
using clipboard::run_and_capture;
using clipboard::run_with_input;
using test_support::group_ends;
using test_support::wait_for_line;

// A shell command line as a runner command.
struct Sh {
  std::string script;
  const char* argv[4];
  explicit Sh(std::string s) : script(std::move(s)), argv{"sh", "-c", script.c_str(), nullptr} {}
  operator clipboard::Command() const { return argv; }
};

std::string pattern_text(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

std::string temp_path(const char* name) { return test_support::temp_path("kova-runner-", name); }
using test_support::slurp;

// Written by a tool to a file: its pid and its process group.
const std::string pid_and_group = "echo $$ $(cut -d' ' -f5 /proc/$$/stat)";

// The group of a tool that wrote pid_and_group to path, once it is there;
// -1 unless the tool led a group of its own.
pid_t own_group(const std::string& path) {
  std::istringstream line(wait_for_line(path));
  pid_t pid = 0;
  pid_t group = 0;
  return line >> pid >> group && pid == group ? group : -1;
}

// No child of this process is left unreaped.
void expect_no_children() {
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Runner, EmptyCommand) {
  const char* empty[] = {nullptr};
  EXPECT_EQ(run_with_input(nullptr, "x"), -1);
  EXPECT_EQ(run_with_input(empty, "x"), -1);
  EXPECT_EQ(run_and_capture(empty).exit_code, -1);
  EXPECT_EQ(run_and_capture(nullptr).exit_code, -1);
}

TEST(Runner, MissingTool) {
  const char* missing[] = {"kova-no-such-tool", "-o", nullptr};
  EXPECT_EQ(run_with_input(missing, "text"), 127);
  const auto got = run_and_capture(missing);
  EXPECT_EQ(got.exit_code, 127);
  EXPECT_EQ(got.output, "");
  EXPECT_EQ(clipboard::command_output(missing), "");
  expect_no_children();
}

TEST(Runner, CaptureStatusAndOutput) {
  const struct {
    const char* script;
    int want_code;
    std::string_view want_output;
    std::string_view want_command_output;
  } cases[] = {
      {"printf 'partial out'; exit 1", 1, "partial out", ""},
      {"printf 'a\\r\\nb\\n\\n'", 0, "a\r\nb\n\n", "a\r\nb\n\n"},
      {"printf 'x\\000y'", 0, std::string_view("x\0y", 3), std::string_view("x\0y", 3)},
      {"exit 255", 255, "", ""},
      {"echo gone; kill -9 $$", -1, "gone\n", ""},
      {"echo out; echo diagnostics >&2", 0, "out\n", "out\n"},
  };
  for (const auto& c : cases) {
    const auto got = run_and_capture(Sh(c.script));
    EXPECT_EQ(got.exit_code, c.want_code) << c.script;
    EXPECT_EQ(got.output, c.want_output) << c.script;
    EXPECT_EQ(clipboard::command_output(Sh(c.script)), c.want_command_output) << c.script;
  }
  expect_no_children();
}

TEST(Runner, CaptureLargeOutputWhole) {
  const std::string text = pattern_text(300000);
  const std::string path = temp_path("big");
  std::ofstream(path, std::ios::binary) << text;
  const auto got = run_and_capture(Sh("cat '" + path + "'"));
  std::remove(path.c_str());
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output.size(), text.size());
  EXPECT_TRUE(got.output == text);
}

// Whole at every size around a pipeful and the output's growth, as the
// watch saw it too, piece after piece; a failed run's output is watched as well.
TEST(Runner, CaptureIsWatchedPieceByPiece) {
  const std::string path = temp_path("watched");
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                                 std::size_t{(4 << 20) + 3}}) {
    const std::string text = pattern_text(size);
    std::ofstream(path, std::ios::binary) << text;
    for (const int status : {0, 3}) {
      std::string watched;
      const auto got = run_and_capture(Sh("cat '" + path + "'; exit " + std::to_string(status)),
                                       clipboard::tool_time_limit_ms,
                                       [&](std::string_view piece) { watched.append(piece); });
      EXPECT_EQ(got.exit_code, status) << size;
      EXPECT_TRUE(got.output == text) << size;
      EXPECT_TRUE(watched == text) << size;
    }
  }
  std::remove(path.c_str());
  expect_no_children();
}

TEST(Runner, InputReachesToolUnchanged) {
  const std::string path = temp_path("in");
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no trailing newline", "abc"},
      {"bytes", std::string("\r\n\0\xff\x80\n\n", 7)},
      {"larger than a pipe buffer", pattern_text(1 << 20)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_with_input(Sh("cat > '" + path + "'; exit 7"), c.text), 7) << c.label;
    EXPECT_TRUE(slurp(path) == c.text) << c.label;
  }
  std::remove(path.c_str());
  EXPECT_EQ(run_with_input(Sh("kill -9 $$"), "x"), -1);
  expect_no_children();
}

// Output and diagnostics of a writing tool, and diagnostics of a capturing
// one, never reach the caller's descriptors 1 and 2.
TEST(Runner, ToolOutputDiscarded) {
  int sink[2];
  ASSERT_EQ(::pipe(sink), 0);
  ::fflush(nullptr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(sink[1], 1);
  ::dup2(sink[1], 2);
  const int in_status = run_with_input(Sh("cat; echo to-out; echo to-err >&2"), "echoed input");
  const auto captured = run_and_capture(Sh("echo to-err >&2; echo kept"));
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(sink[1]);
  std::string leaked;
  char block[256];
  ssize_t n;
  while ((n = ::read(sink[0], block, sizeof block)) > 0) leaked.append(block, static_cast<std::size_t>(n));
  ::close(sink[0]);

  EXPECT_EQ(in_status, 0);
  EXPECT_EQ(captured.output, "kept\n");
  EXPECT_EQ(leaked, "");
}

// A capturing tool reads nothing of the caller's standard input, which in
// the editor is the terminal: what the user types there is the editor's.
TEST(Runner, CapturingToolReadsNoInputOfTheCallers) {
  int typed[2];
  ASSERT_EQ(::pipe(typed), 0);
  ASSERT_EQ(::write(typed[1], "typed keys", 10), 10);
  const int saved_in = ::dup(0);
  ::dup2(typed[0], 0);
  // the write end stays open: a tool given this input would wait for more
  const auto got = run_and_capture(Sh("printf '<'; cat; printf '>'"), 5000);
  ::dup2(saved_in, 0);
  ::close(saved_in);
  ::close(typed[0]);
  ::close(typed[1]);
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output, "<>");
}

// This test binary leaves SIGPIPE at its default, which ends the process
// on a write to a pipe nobody reads.
TEST(Runner, ToolExitingBeforeReadingFailsTheWriteOnly) {
  struct sigaction current{};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL);

  const std::string text = pattern_text(1 << 20);
  EXPECT_EQ(run_with_input(Sh("exit 3"), text), 3);
  EXPECT_EQ(run_with_input(Sh("head -c 10 >/dev/null"), text), 0);
  const char* tool_true[] = {"true", nullptr};
  EXPECT_EQ(run_with_input(tool_true, text), 0);

  // No signal left pending and the mask as it was.
  sigset_t set;
  sigemptyset(&set);
  ASSERT_EQ(::sigpending(&set), 0);
  EXPECT_EQ(sigismember(&set, SIGPIPE), 0);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &set), 0);
  EXPECT_EQ(sigismember(&set, SIGPIPE), 0);
}

// A tool starts as from a shell, whatever the host did with SIGPIPE and
// its signal mask.
TEST(Runner, ToolStartsWithDefaultSignals) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved{};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
  sigset_t block, saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGPIPE);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &saved_mask), 0);

  const auto got = run_and_capture(Sh("exec grep -E '^Sig(Blk|Ign)' /proc/self/status"));

  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ASSERT_EQ(got.exit_code, 0);
  // Only SIGPIPE is reset: other dispositions the host inherited (a
  // background job ignores SIGINT) stay as they were.
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  ASSERT_EQ(std::sscanf(got.output.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << got.output;
  EXPECT_EQ(blocked, 0ULL);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);
}

TEST(Runner, ToolsDoNotInheritOtherDescriptors) {
  // Made without close-on-exec, as a careless host would.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  // A tool that leaves a process behind, the way xclip does.
  const auto got = run_and_capture(Sh("sleep 1000 >/dev/null 2>&1 & echo $!"));
  ASSERT_EQ(got.exit_code, 0);
  const pid_t left_behind = std::stoi(got.output);
  ASSERT_GT(left_behind, 0);

  ::close(held[1]);
  pollfd p{held[0], POLLIN, 0};
  const int ready = ::poll(&p, 1, 20000);
  char byte;
  const ssize_t n = ready == 1 ? ::read(held[0], &byte, 1) : -1;
  ::kill(left_behind, SIGKILL);
  ::close(held[0]);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(n, 0) << "end of input expected: the process left behind holds the write end";
}

TEST(Runner, ToolKilledAtTheTimeLimit) {
  const int limit_ms = 300;
  const char* sleeper[] = {"sleep", "1000", nullptr};
  EXPECT_EQ(run_with_input(sleeper, "", limit_ms), -1);
  // Never reads: the write itself waits for the limit.
  EXPECT_EQ(run_with_input(sleeper, pattern_text(1 << 20), limit_ms), -1);
  const auto got = run_and_capture(sleeper, limit_ms);
  EXPECT_EQ(got.exit_code, -1);
  EXPECT_EQ(clipboard::command_output(sleeper, limit_ms), "");
  expect_no_children();
}

// A tool that ends but leaves a process of its own holding its output open
// (a daemon forked without closing it): what the tool wrote is the result,
// with its status, long before the time limit.
TEST(Runner, ToolEndedWhileItsOutputIsHeldOpen) {
  const std::string path = temp_path("held");
  const std::string big = pattern_text(200000);
  std::ofstream(path, std::ios::binary) << big;
  const struct {
    std::string script;
    int want_code;
    std::string want_tail;  // after the holder's pid line
  } cases[] = {
      {"sleep 1000 & echo $!; printf 'written last'", 0, "written last"},
      {"sleep 1000 & echo $!; exit 4", 4, ""},
      // more than a pipe holds, so most of it is read while the tool runs
      {"sleep 1000 & echo $!; cat '" + path + "'", 0, big},
  };
  for (const auto& c : cases) {
    const auto got = run_and_capture(Sh(c.script));
    const auto pid_end = got.output.find('\n');
    const pid_t holder = std::atoi(got.output.substr(0, pid_end).c_str());
    ASSERT_GT(holder, 0) << c.script;
    // still there, holding the pipe's write end
    EXPECT_EQ(::kill(holder, 0), 0) << c.script;
    ::kill(holder, SIGKILL);
    EXPECT_EQ(got.exit_code, c.want_code) << c.script;
    EXPECT_TRUE(pid_end != std::string::npos && got.output.substr(pid_end + 1) == c.want_tail) << c.script;
  }
  std::remove(path.c_str());
  expect_no_children();
}

// Cancelled from another thread, a run kills and reaps its tool long before
// the time limit; later runs under the same cancel start no tool.
TEST(Runner, CancelledRunsStopAtOnce) {
  // each would succeed after a second; the cancel comes after a tenth
  const char* talker[] = {"sh", "-c", "sleep 1; echo done", nullptr};
  const char* quiet[] = {"sh", "-c", "exec >/dev/null; sleep 1", nullptr};  // output closed: the wait for the exit
  const char* sleeper[] = {"sleep", "1", nullptr};
  for (const auto* command : {talker, quiet}) {
    Cancel cancel;
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel.cancel();
      cancel.cancel();  // twice does no harm
    });
    {
      const CancelScope scope(cancel);
      EXPECT_EQ(run_and_capture(command).exit_code, -1);
      EXPECT_EQ(run_with_input(sleeper, "text"), -1);  // after the cancel: no tool at all
    }
    other.join();
    expect_no_children();
  }
  // outside the scope, runs go on as usual
  const char* echo[] = {"echo", "hi", nullptr};
  EXPECT_EQ(command_output(echo), "hi\n");
}

// A read's tool that has started a child of its own: a read cut short ends
// both, whichever way it is cut. The tool is the leader of its group.
TEST(Runner, ReadCutShortEndsTheToolsWholeGroup) {
  const std::string path = temp_path("group");
  const Sh tool("sleep 1000 & " + pid_and_group + " > '" + path + "'; wait");
  const struct {
    const char* label;
    bool cancel;
    int limit_ms;
  } cases[] = {
      {"time limit", false, 1000},
      {"cancel", true, 600000},  // ten minutes: only the cancel ends it
  };
  for (const auto& c : cases) {
    std::remove(path.c_str());
    Cancel cancel;
    std::thread other([&] {
      // once the child is there
      if (c.cancel && !wait_for_line(path).empty()) cancel.cancel();
    });
    clipboard::CommandResult got;
    {
      const CancelScope scope(cancel);
      got = run_and_capture(tool, c.limit_ms);
    }
    other.join();
    EXPECT_EQ(got.exit_code, -1) << c.label;
    const pid_t group = own_group(path);
    ASSERT_GT(group, 0) << c.label;
    EXPECT_TRUE(group_ends(group)) << c.label;
    expect_no_children();
  }
  std::remove(path.c_str());
}

// What a fatal-signal handler calls: reads in flight lose their tool and its
// children; a set's tool is left alone, as it may be serving the selection.
TEST(Runner, KillReadsInFlightEndsReadsNotSets) {
  const std::string read_path = temp_path("read");
  const std::string set_path = temp_path("set");
  // The read would run for ten minutes: only the kill ends it in time.
  Cancel cleanup;  // ends it should the kill miss
  clipboard::CommandResult read_got;
  int set_status = -2;
  std::thread reading([&] {
    const CancelScope scope(cleanup);
    read_got = run_and_capture(Sh("sleep 1000 & " + pid_and_group + " > '" + read_path + "'; wait"), 600000);
  });
  std::thread setting([&] {
    set_status = run_with_input(Sh("cat >/dev/null; sleep 1 & echo $$ > '" + set_path + "'; wait; exit 4"), "text");
  });
  const pid_t read_group = own_group(read_path);
  const bool set_started = !wait_for_line(set_path).empty();
  clipboard::kill_reads_in_flight();
  const bool read_ended = read_group > 0 && group_ends(read_group);
  cleanup.cancel();
  reading.join();
  setting.join();
  std::remove(read_path.c_str());
  std::remove(set_path.c_str());

  ASSERT_GT(read_group, 0);
  EXPECT_TRUE(set_started);
  EXPECT_TRUE(read_ended);
  EXPECT_EQ(read_got.exit_code, -1);
  EXPECT_EQ(set_status, 4);
  expect_no_children();
}

// The program is killed by SIGKILL in the middle of a read, from its main
// thread or another one: nothing of it can run, and still its tool goes.
TEST(Runner, ReadingToolDiesWithTheProgram) {
  const std::string path = temp_path("orphan");
  for (const bool on_a_thread : {false, true}) {
    std::remove(path.c_str());
    const Sh tool(pid_and_group + " > '" + path + "'; exec sleep 1000");
    const pid_t program = ::fork();
    ASSERT_NE(program, -1);
    if (program == 0) {
      if (on_a_thread) {
        std::thread([&] { run_and_capture(tool); }).join();
      } else {
        run_and_capture(tool);
      }
      ::_exit(0);
    }
    const pid_t group = own_group(path);
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_GT(group, 0) << on_a_thread;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the read ended before the kill";
    EXPECT_TRUE(group_ends(group)) << on_a_thread;
  }
  std::remove(path.c_str());
}

TEST(Runner, ConcurrentRunsKeepTheirOwnChildren) {
  const std::string text = pattern_text(200000);
  int capture_failures = 0;
  int input_failures = 0;
  std::thread capturing([&] {
    for (int i = 0; i < 30; ++i) {
      const auto got = run_and_capture(Sh("echo capture; exit 3"));
      capture_failures += got.exit_code != 3 || got.output != "capture\n";
    }
  });
  std::thread writing([&] {
    for (int i = 0; i < 30; ++i) {
      // Every other tool leaves before reading its input.
      const int status = run_with_input(Sh(i % 2 ? "cat >/dev/null; exit 5" : "exit 6"), text);
      input_failures += status != (i % 2 ? 5 : 6);
    }
  });
  capturing.join();
  writing.join();
  EXPECT_EQ(capture_failures, 0);
  EXPECT_EQ(input_failures, 0);
  expect_no_children();
}

}  // namespace

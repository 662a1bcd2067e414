// The editor core on a real pseudo-terminal of its own, with a clipboard read
// running on its own thread: the run and the reader share only the one-shot
// result, which is what a ThreadSanitizer build of this test checks.
#include "input/run/editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "failing_allocations.h"
#include "input/terminal/signal_relay.h"

namespace input {
namespace {

using namespace std::chrono_literals;

// A pty for one test: the editor gets the slave, the test the master.
struct Terminal {
  int master = -1;
  int slave = -1;

  Terminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  void send(std::string_view bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Collects the editor's output until it contains `needle` or the deadline passes.
  bool wait_for(std::string& seen, std::string_view needle, std::chrono::milliseconds limit = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
      if (n <= 0) return false;
    }
    return true;
  }
};

// A clipboard reader that writes its pid, then answers "hello" once a gate
// file exists, so the test decides how long the read stays pending.
struct FakeClipboard {
  std::string dir;
  std::string gate;
  std::string pid_file;

  FakeClipboard() {
    char pattern[] = "/tmp/kova-editor-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir = pattern;
    gate = dir + "/gate";
    pid_file = dir + "/pid";
    const std::string tool = dir + "/xclip";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "echo $$ > " << pid_file << "\n"
                           "while [ ! -e " << gate << " ]; do /bin/sleep 0.02; done\n"
                           "printf 'hello\\n'\n";
    chmod(tool.c_str(), 0755);
    // Only this tool: the family is chosen from what PATH holds.
    setenv("PATH", dir.c_str(), 1);
    unsetenv("TMUX");
  }
  ~FakeClipboard() {
    unlink(gate.c_str());
    unlink(pid_file.c_str());
    unlink((dir + "/xclip").c_str());
    rmdir(dir.c_str());
  }
  void open_gate() const { std::ofstream(gate) << "go\n"; }
  // the running tool's pid, once it has started
  pid_t tool_pid(std::chrono::milliseconds limit = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(pid_file);
      pid_t pid = 0;
      if (in >> pid) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
};

std::future<EditorResult> start_editor(const Terminal& terminal, EditorOptions options = {},
                                       std::string* unread = nullptr) {
  options.input_fd = terminal.slave;
  options.output_fd = terminal.slave;
  options.unread_input = unread;
  return std::async(std::launch::async, [options] { return run_editor("> ", Document{}, options); });
}

TEST(Editor, ClipboardTextLandsWhileTheRunGoesOn) {
  Terminal terminal;
  FakeClipboard clipboard;
  auto run = start_editor(terminal);
  std::string seen;
  ASSERT_TRUE(terminal.wait_for(seen, "> "));

  terminal.send("ab\x16");  // Ctrl+V
  ASSERT_TRUE(terminal.wait_for(seen, "[loading clipboard...]"));
  terminal.send("c");  // typing goes on while the read is pending
  clipboard.open_gate();
  ASSERT_TRUE(terminal.wait_for(seen, "abhelloc"));
  terminal.send("\r");

  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  const EditorResult result = run.get();
  EXPECT_EQ(result.text, "abhelloc");
}

// Enter, Ctrl+D or a match while the read is pending: the run waits for the
// text and returns it in place; keys typed meanwhile wait for the next run.
TEST(Editor, SubmitWhilePendingReturnsTheLandedPaste) {
  struct {
    const char* name;
    EditorMode mode;
    std::string_view typed, submit;
  } cases[] = {
      {"Ctrl+D after /clip", EditorMode::Input, "/clip", "\x04"},
      {"Enter after Ctrl+V", EditorMode::Input, "a \x16", "\r"},
      {"a match", EditorMode::AutoReturn, "a \x16", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    FakeClipboard clipboard;
    EditorOptions options;
    options.mode = c.mode;
    options.options = {"a [...]"};
    std::string unread;
    auto run = start_editor(terminal, options, &unread);
    std::string seen;
    ASSERT_TRUE(terminal.wait_for(seen, "> "));
    terminal.send(c.typed);
    ASSERT_TRUE(terminal.wait_for(seen, "[loading clipboard...]"));
    terminal.send(c.submit);
    terminal.send("later");
    EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
    clipboard.open_gate();
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    const EditorResult result = run.get();
    const std::string want = c.typed == "/clip" ? "hello" : "a hello";
    EXPECT_EQ(result.text, want);
    EXPECT_EQ(unread, "later");
  }
}

// A submit from the search (Ctrl+D: Enter only accepts there) while the
// window's size settles after a SIGWINCH: the draws before the ending wait
// for it, and the ending draws the text, the search's row gone, from the
// session before the text leaves it. The entry is long: the rows the
// viewport keeps reach far into it.
TEST(Editor, ASubmitFromASearchWhileTheSizeSettlesDrawsTheText) {
  Terminal terminal;
  EditorOptions options;
  const std::string entry = "git status " + std::string(3000, 'x');
  options.history = {"make test", entry};
  auto run = start_editor(terminal, options);
  std::string seen;
  ASSERT_TRUE(terminal.wait_for(seen, "> "));
  terminal.send("\x12");  // Ctrl+R
  ASSERT_TRUE(terminal.wait_for(seen, "search: "));
  terminal.send("git");
  ASSERT_TRUE(terminal.wait_for(seen, "search: git"));
  // The window said to change, its size as it was: the run takes keys
  // while the size settles, and draws nothing until it has (300 ms). The
  // handler has run when kill returns: this thread does not block it.
  const std::size_t before_ending = seen.size();
  ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
  terminal.send("\x04");
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(run.get().text, entry);
  ASSERT_TRUE(terminal.wait_for(seen, "\x1b[?2004l"));
  const std::string ending = seen.substr(before_ending);
  EXPECT_NE(ending.find("> git status"), std::string::npos) << ending;
  EXPECT_EQ(ending.find("search: "), std::string::npos) << ending;
}

// Ctrl+C, or an error, while the read is pending: the tool is killed and
// reaped, and the run returns without waiting for it.
TEST(Editor, EndingWhilePendingStopsTheTool) {
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "terminal hangs up" : "Ctrl+C");
    Terminal terminal;
    FakeClipboard clipboard;  // the gate never opens: the tool would run to its 10 s limit
    auto run = start_editor(terminal);
    std::string seen;
    ASSERT_TRUE(terminal.wait_for(seen, "> "));
    terminal.send("x\x16");
    ASSERT_TRUE(terminal.wait_for(seen, "[loading clipboard...]"));
    const pid_t tool = clipboard.tool_pid();
    ASSERT_GT(tool, 0);
    if (hang_up) {
      close(terminal.master);
      terminal.master = -1;
    } else {
      terminal.send("\x03");
    }
    // far below the tool's 10 s limit
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    if (hang_up) {
      EXPECT_THROW(run.get(), std::runtime_error);
    } else {
      EXPECT_TRUE(run.get().interrupted);
    }
    // reaped: no process, not even a zombie, has its pid
    EXPECT_EQ(kill(tool, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// A burst is every key already there; a key that ends the run stops it, and
// the bytes after that key are the next run's first keys.
TEST(Editor, KeysAfterTheEndingKeyGoToTheNextRun) {
  Terminal terminal;
  // typed ahead, before the run reads; raw already, so CR stays CR
  termios raw{};
  ASSERT_EQ(tcgetattr(terminal.slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &raw), 0);
  terminal.send("yesno\rtail");
  std::string unread = "";
  EditorOptions options;
  options.mode = EditorMode::AutoReturn;
  options.options = {"yes"};
  auto first = start_editor(terminal, options, &unread);
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get().text, "yes");
  EXPECT_EQ(unread, "no\rtail");

  auto second = start_editor(terminal, {}, &unread);
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get().text, "no");
  EXPECT_EQ(unread, "tail");
}

TEST(Editor, OneRunAtATime) {
  Terminal first_terminal;
  Terminal second_terminal;
  termios before{};
  ASSERT_EQ(tcgetattr(second_terminal.slave, &before), 0);
  auto first = start_editor(first_terminal);
  std::string seen;
  ASSERT_TRUE(first_terminal.wait_for(seen, "> "));

  EditorOptions options;
  options.input_fd = second_terminal.slave;
  options.output_fd = second_terminal.slave;
  try {
    run_editor("> ", Document{}, options);
    FAIL() << "a second run started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "another editing run is active: one run at a time");
  }
  // the second terminal was not touched
  termios after{};
  ASSERT_EQ(tcgetattr(second_terminal.slave, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  pollfd p{second_terminal.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0);

  first_terminal.send("\r");
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get().text, "");
  // and now a run may start
  auto second = start_editor(second_terminal);
  seen.clear();
  ASSERT_TRUE(second_terminal.wait_for(seen, "> "));
  second_terminal.send("\x04");
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get().text, "");
}

// The host's handlers are asked for when its signal descriptor says a
// signal came; what they throw ends the run, the block left.
TEST(Editor, TheHostsSignalDescriptorReachesItsHandlers) {
  Terminal terminal;
  SignalRelay relay;
  EditorOptions options;
  options.signal_fd = relay.fd();
  options.check_signals = [&relay] {
    if (relay.pass_on()) throw std::runtime_error("from the handler");
  };
  auto run = start_editor(terminal, options);
  std::string seen;
  ASSERT_TRUE(terminal.wait_for(seen, "> "));
  terminal.send("ab");
  ASSERT_TRUE(terminal.wait_for(seen, "ab"));
  ASSERT_EQ(write(relay.write_fd(), "\x0a", 1), 1);
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  try {
    run.get();
    FAIL() << "the run went on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from the handler");
  }
  ASSERT_TRUE(terminal.wait_for(seen, "\x1b[?2004l"));
}

// An error leaves the block as an ending does: the cursor goes below it and
// a new line starts, so a traceback does not print over the editor's rows.
TEST(Editor, AnErrorLeavesTheBlock) {
  Terminal input;   // hangs up
  Terminal output;  // still there to show what was written, untranslated
  termios raw{};
  ASSERT_EQ(tcgetattr(output.slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(output.slave, TCSANOW, &raw), 0);
  EditorOptions options;
  options.input_fd = input.slave;
  options.output_fd = output.slave;
  auto run = std::async(std::launch::async, [options] { return run_editor("> ", Document{"one\ntwo", 0}, options); });
  std::string seen;
  ASSERT_TRUE(output.wait_for(seen, "two"));
  close(input.master);
  input.master = -1;
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_THROW(run.get(), std::runtime_error);
  // the cursor was on the first row: down one, to the end, a new line
  ASSERT_TRUE(output.wait_for(seen, "\x1b[?2004l"));
  EXPECT_TRUE(seen.ends_with("\x1b[1B\x1b[999G\r\n\x1b[?2004l")) << seen;
}

// Memory runs out in a run (a paste too big for it): the run raises
// std::bad_alloc, and its way out, which allocates nothing, still gives the
// terminal back, leaves the block and hands the bytes read over.
TEST(Editor, RunningOutOfMemoryGivesTheTerminalBack) {
  Terminal terminal;
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
  std::string unread;
  EditorOptions options;
  options.input_fd = terminal.slave;
  options.output_fd = terminal.slave;
  options.unread_input = &unread;
  auto run = std::async(std::launch::async, [options] {
    const test_support::FailingAllocations failing(1 << 20);
    return run_editor("> ", Document{}, options);
  });
  std::string seen;
  ASSERT_TRUE(terminal.wait_for(seen, "> "));
  // a paste of 4 MB, typed until the run has ended
  const std::string paste = "\x1b[200~" + std::string(4 << 20, 'x') + "\x1b[201~";
  ASSERT_EQ(fcntl(terminal.master, F_SETFL, fcntl(terminal.master, F_GETFL) | O_NONBLOCK), 0);
  std::size_t sent = 0;
  while (sent < paste.size() && run.wait_for(0s) != std::future_status::ready) {
    const ssize_t n = write(terminal.master, paste.data() + sent, std::min<std::size_t>(paste.size() - sent, 65536));
    if (n > 0) sent += static_cast<std::size_t>(n);
    if (n < 0) std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_THROW(run.get(), std::bad_alloc);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  ASSERT_TRUE(terminal.wait_for(seen, "\x1b[?2004l"));
  EXPECT_TRUE(seen.ends_with("\x1b[999G\r\n\x1b[?2004l")) << seen;
  EXPECT_TRUE(unread.starts_with("\x1b[200~xxx")) << unread.substr(0, 16);
  EXPECT_GE(unread.size(), std::size_t{1} << 19);
}

}  // namespace
}  // namespace input

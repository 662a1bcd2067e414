// The editor core on a real pseudo-terminal, with a clipboard read running on
// its own thread: the run and the reader share only the one-shot result, which
// is what a ThreadSanitizer build of this test checks.
#include "input/editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace input {
namespace {

using namespace std::chrono_literals;

// Puts a pty's slave on descriptors 0 and 1 for one test, as a terminal
// would be; the test talks to the editor through the master.
struct TerminalOnStdio {
  int master = -1;
  int slave = -1;
  int saved_in = -1;
  int saved_out = -1;

  TerminalOnStdio() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    saved_in = dup(0);
    saved_out = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
  }
  ~TerminalOnStdio() {
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    close(slave);
    close(master);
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
    }
    return true;
  }
};

// A clipboard reader that answers "hello" once a gate file exists, so the
// test decides how long the read stays pending.
struct FakeClipboard {
  std::string dir;
  std::string gate;

  FakeClipboard() {
    char pattern[] = "/tmp/kova-editor-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir = pattern;
    gate = dir + "/gate";
    const std::string tool = dir + "/xclip";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "while [ ! -e " << gate << " ]; do /bin/sleep 0.02; done\n"
                           "printf 'hello\\n'\n";
    chmod(tool.c_str(), 0755);
    // Only this tool: the family is chosen from what PATH holds.
    setenv("PATH", dir.c_str(), 1);
    unsetenv("TMUX");
  }
  ~FakeClipboard() {
    unlink(gate.c_str());
    unlink((dir + "/xclip").c_str());
    rmdir(dir.c_str());
  }
  void open_gate() const { std::ofstream(gate) << "go\n"; }
};

std::future<EditorResult> start_editor(EditorMode mode = EditorMode::Input) {
  return std::async(std::launch::async, [mode] {
    EditorOptions options;
    options.mode = mode;
    return run_editor("> ", EditBuffer{}, options);
  });
}

TEST(Editor, PasteLandsWhileTheRunGoesOn) {
  TerminalOnStdio terminal;
  FakeClipboard clipboard;
  auto run = start_editor();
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

TEST(Editor, SubmitWhilePendingWaitsForTheReaderAndKeepsThePlaceholder) {
  TerminalOnStdio terminal;
  FakeClipboard clipboard;
  auto run = start_editor();
  std::string seen;
  ASSERT_TRUE(terminal.wait_for(seen, "> "));

  terminal.send("/clip");
  ASSERT_TRUE(terminal.wait_for(seen, "[loading clipboard...]"));
  terminal.send("\x04");  // Ctrl+D
  // The run cannot return before its reader has finished.
  EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
  clipboard.open_gate();

  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  const EditorResult result = run.get();
  EXPECT_EQ(result.text, "/clip");
}

}  // namespace
}  // namespace input

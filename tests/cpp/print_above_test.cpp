#include "input/run/print_above.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <optional>
#include <vector>

#include "failing_allocations.h"

namespace input {
namespace {

// A packet socket keeps each write as one message: the messages read back
// count the write calls as well as giving their bytes.
class PrintAbove : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0) << std::strerror(errno);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int out() const { return fds_[1]; }
  std::vector<std::string> messages() {
    std::vector<std::string> got;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = recv(fds_[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) break;
      got.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

Frame one_row(std::string row) {
  Frame frame;
  frame.rows = {std::move(row)};
  frame.cursor_col = frame.rows[0].size() + 1;
  return frame;
}

ScreenState sized(std::size_t columns, std::size_t height) {
  ScreenState screen;
  screen.columns = columns;
  screen.height = height;
  return screen;
}

TEST_F(PrintAbove, WithoutARunTheTextIsWrittenAsItIs) {
  EXPECT_FALSE(queue_above("x"));
  EXPECT_EQ(print_above("one\ntwo", out()), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"one\ntwo"});
  EXPECT_EQ(print_above("x", -1), EBADF);
  // the line left open: a run starting now draws its block below it, and
  // continues the line
  EXPECT_EQ(print_above("line\nop", out()), 0);
  EXPECT_EQ(print_above("en", out()), 0);
  messages();
  {
    const Waker waker;
    PrintedAbove printed(waker, out());
    ScreenState screen = sized(20, 10);
    printed.draw(screen, one_row("> "));
    EXPECT_EQ(messages(), std::vector<std::string>{"\r\n\r> \x1b[K\r\x1b[3G"});
    queue_above("ed\n");
    printed.draw(screen, one_row("> "));
    EXPECT_EQ(messages(), std::vector<std::string>{"\r\x1b[1A\x1b[5G\x1b[Jed\r\n\r> \x1b[K\r\x1b[3G"});
  }
  EXPECT_EQ(print_above("ended\n", out()), 0);
  messages();
  {
    const Waker waker;
    PrintedAbove printed(waker, out());
    ScreenState screen = sized(20, 10);
    printed.draw(screen, one_row("> "));
    EXPECT_EQ(messages(), std::vector<std::string>{"\r> \x1b[K\r\x1b[3G"});
  }
}

TEST_F(PrintAbove, DuringARunTextIsQueuedWakesTheRunAndIsDrawnWithTheFrameInOneWrite) {
  const Waker waker;
  {
    PrintedAbove printed(waker, out());
    ScreenState screen = sized(20, 10);
    printed.draw(screen, one_row("> a"));
    messages();

    EXPECT_TRUE(queue_above("one\n"));
    EXPECT_TRUE(readable(waker.fd()));
    waker.clear();
    EXPECT_EQ(print_above("two ", out()), 0);  // queued, no second wake
    EXPECT_FALSE(readable(waker.fd()));
    EXPECT_TRUE(messages().empty());

    printed.draw(screen, one_row("> a"));
    EXPECT_EQ(messages(), std::vector<std::string>{"\r\x1b[2G\x1b[J\r\x1b[Kone\r\ntwo \r\n\r> a\x1b[K\r\x1b[4G"});
    // the live line grows where it ends: the block stays, and only what changed is drawn
    queue_above("three");
    printed.draw(screen, one_row("> ab"));
    EXPECT_EQ(messages(), std::vector<std::string>{"\r\x1b[1A\x1b[5Gthree\r\x1b[1B\r> ab\x1b[K\r\x1b[5G"});
    // left at the end: written after the block, as it is
    queue_above("left\n");
  }
  EXPECT_EQ(messages(), std::vector<std::string>{"left\n"});
  EXPECT_FALSE(queue_above("x"));
}

// A run that ran out of memory ends too: what it leaves is written all the
// same, with nothing allocated for it.
TEST_F(PrintAbove, WhatIsLeftIsWrittenWhenMemoryHasRunOut) {
  const Waker waker;
  std::optional<PrintedAbove> printed(std::in_place, waker, out());
  ScreenState screen = sized(20, 10);
  printed->draw(screen, one_row("> a"));
  queue_above("one line, longer than a short string holds\n");
  queue_above("and an unfinished one");
  messages();
  {
    const test_support::FailingAllocations failing(1);
    printed.reset();
  }
  std::string written;
  for (const std::string& m : messages()) written += m;
  EXPECT_EQ(written, "one line, longer than a short string holds\nand an unfinished one");
  EXPECT_FALSE(queue_above("x"));
  // the line ended, for the tests after this one
  EXPECT_EQ(print_above("\n", out()), 0);
  messages();
}

TEST_F(PrintAbove, TextFromSeveralThreadsArrivesWholeAndInEachThreadsOrder) {
  const Waker waker;
  PrintedAbove printed(waker, out());
  ScreenState screen = sized(80, 24);
  printed.draw(screen, one_row("> "));
  messages();

  constexpr int threads = 4;
  constexpr int lines = 500;
  std::string drawn;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < lines; ++i) print_above("t" + std::to_string(t) + "-" + std::to_string(i) + "\n", -1);
    });
  }
  // the run draws while they print
  for (int k = 0; k < 50; ++k) {
    printed.draw(screen, one_row("> "));
    for (const std::string& m : messages()) drawn += m;
  }
  for (std::thread& w : writers) w.join();
  printed.draw(screen, one_row("> "));
  for (const std::string& m : messages()) drawn += m;

  std::vector<int> next(threads, 0);
  std::size_t at = 0;
  while ((at = drawn.find('t', at)) != std::string::npos) {
    const std::size_t dash = drawn.find('-', at);
    const std::size_t end = drawn.find('\r', dash);
    const int t = std::stoi(drawn.substr(at + 1, dash - at - 1));
    const int i = std::stoi(drawn.substr(dash + 1, end - dash - 1));
    ASSERT_EQ(i, next[static_cast<std::size_t>(t)]) << "thread " << t;
    ++next[static_cast<std::size_t>(t)];
    at = end;
  }
  EXPECT_EQ(next, std::vector<int>(threads, lines));
}

TEST_F(PrintAbove, AfterAStepOutTheLineGoesOnBelowAndAResizeErasesIt) {
  const Waker waker;
  PrintedAbove printed(waker, out());
  ScreenState screen = sized(20, 10);
  printed.draw(screen, one_row("> "));
  queue_above("aaaaaaaaaaaaaaaaaaaaaaaaa");  // 25 columns: 2 rows
  printed.draw(screen, one_row("> "));
  messages();

  // narrower, in a terminal that cuts: the two rows and the block go
  printed.follow_window_size(screen, 10, 10, Reflow{});
  EXPECT_EQ(messages(), std::vector<std::string>{"\r\x1b[2A\x1b[2G\x1b[J\r\x1b[K"});
  printed.draw(screen, one_row("> "));
  EXPECT_EQ(messages(),
            std::vector<std::string>{"\raaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r> \x1b[K\r\x1b[3G"});

  // back from a stop: the line stays where it was, the text goes on below
  screen = ScreenState{};
  printed.follow_window_size(screen, 10, 10, Reflow{});
  screen.columns = 10;
  screen.height = 10;
  queue_above("b\n");
  printed.draw(screen, one_row("> "));
  EXPECT_EQ(messages(), std::vector<std::string>{"\rb\r\n\r> \x1b[K\r\x1b[3G"});
}

}  // namespace
}  // namespace input

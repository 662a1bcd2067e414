#include "platform/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::Clock;

TEST(Posix, RetryOnEintrRepeatsOnlyInterruptedCalls) {
  const struct {
    int fail_with;
    int want_calls;
  } cases[] = {{EINTR, 3}, {EAGAIN, 1}};
  for (const auto& c : cases) {
    int calls = 0;
    const int got = platform::retry_on_eintr([&] {
      ++calls;
      // The first two calls fail. EINTR is repeated until the third returns 7; EAGAIN comes back
      // at once as -1.
      if (calls < 3) {
        errno = c.fail_with;
        return -1;
      }
      return 7;
    });
    EXPECT_EQ(calls, c.want_calls) << c.fail_with;
    EXPECT_EQ(got, c.want_calls == 3 ? 7 : -1) << c.fail_with;
  }
}

// A descriptor left non-blocking by another program sharing its file (a
// terminal's, say) is written as a blocking one is: waiting, never failing.
TEST(Posix, WriteAllDeliversMoreThanAPipeHolds) {
  for (const bool non_blocking : {false, true}) {
    test_support::Pipe p;
    if (non_blocking) {
      ASSERT_EQ(::fcntl(p.write_end, F_SETFL, ::fcntl(p.write_end, F_GETFL) | O_NONBLOCK), 0);
    }
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 13 + i / 257);
    std::string got;
    std::thread reader([&] {
      char block[8192];
      ssize_t n;
      while ((n = ::read(p.read_end, block, sizeof block)) > 0) {
        got.append(block, static_cast<std::size_t>(n));
        // slower than the writer: the pipe is full whenever it writes
        if (non_blocking) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    EXPECT_TRUE(platform::write_all(p.write_end, text)) << non_blocking << " " << std::strerror(errno);
    p.close_writer();
    reader.join();
    EXPECT_TRUE(got == text) << non_blocking;
  }
}

TEST(Posix, WriteAllReportsTheError) {
  const int read_only = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(read_only, 0);
  errno = 0;
  EXPECT_FALSE(platform::write_all(read_only, "x"));
  EXPECT_EQ(errno, EBADF);
  ::close(read_only);
  EXPECT_TRUE(platform::write_all(read_only, ""));  // nothing to write, nothing called
}

TEST(Posix, MsLeftRoundsUpAndStopsAtZero) {
  const auto now = Clock::now();
  EXPECT_EQ(platform::ms_left(now - 5s), 0);
  // Rounded up (201 unless the machine stalled): a poll given it never
  // wakes before the deadline.
  const int soon = platform::ms_left(Clock::now() + 200ms + 500us);
  EXPECT_LE(soon, 201);
  EXPECT_GE(soon, 100);
  // A year is 31,536,000,000 ms, more than an int holds, so the result is capped.
  EXPECT_EQ(platform::ms_left(Clock::now() + std::chrono::hours(24 * 365)), INT_MAX);
}

std::atomic<int> signals_caught{0};

// SIGUSR1 caught (not ignored: an ignored one interrupts nothing) while it lives
struct CountSignals {
  struct sigaction saved {};
  CountSignals() {
    struct sigaction on {};
    on.sa_handler = [](int) { signals_caught.fetch_add(1); };
    sigemptyset(&on.sa_mask);
    ::sigaction(SIGUSR1, &on, &saved);
    signals_caught = 0;
  }
  ~CountSignals() { ::sigaction(SIGUSR1, &saved, nullptr); }
};

// Sends SIGUSR1 to the thread that made it, every few milliseconds, from
// the start until stopped; then, when asked, writes a byte.
struct Interrupter {
  const pthread_t target = ::pthread_self();
  std::atomic<bool> stop{false};
  std::thread thread;
  Interrupter(int signals_before_write = -1, int write_fd = -1) {
    thread = std::thread([this, signals_before_write, write_fd] {
      for (int sent = 0; !stop; ++sent) {
        if (sent == signals_before_write) (void)::write(write_fd, "x", 1);
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Interrupter() {
    stop = true;
    thread.join();
  }
};

TEST(Posix, PollUntilWaitsOutSignalsToTheDeadline) {
  const CountSignals count;
  test_support::Pipe p;
  pollfd fds[1] = {{p.read_end, POLLIN, 0}};
  const auto deadline = Clock::now() + 400ms;
  int got;
  {
    const Interrupter interrupter;
    got = platform::poll_until(fds, deadline);
  }
  EXPECT_EQ(got, 0) << std::strerror(errno);
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_GE(signals_caught.load(), 1);
  // a deadline gone: one look, no wait
  EXPECT_EQ(platform::poll_until(fds, Clock::now() - 1s), 0);
}

TEST(Posix, PollWithinSeesTheDescriptorAfterSignals) {
  const CountSignals count;
  test_support::Pipe p;
  for (const int limit_ms : {-1, 60000}) {
    pollfd fds[1] = {{p.read_end, POLLIN, 0}};
    signals_caught = 0;
    int got;
    {
      const Interrupter interrupter(10, p.write_end);
      got = platform::poll_within(fds, limit_ms);
    }
    EXPECT_EQ(got, 1) << limit_ms << " " << std::strerror(errno);
    EXPECT_TRUE(fds[0].revents & POLLIN) << limit_ms;
    EXPECT_GE(signals_caught.load(), 1) << limit_ms;
    char byte;
    ASSERT_EQ(::read(p.read_end, &byte, 1), 1);
  }
}

}  // namespace

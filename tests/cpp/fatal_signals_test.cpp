/*
 * Checks which signals are taken over for a run and that their dispositions are given back. Each
 * guard installs its handlers when constructed and undoes that at the end of its scope, so it
 * lives in an inner block with checks inside and after it. Dispositions belong to the whole
 * process, so a test that changes them saves the ones it found and puts them back last.
 */
#include "input/terminal/fatal_signals.h"
#include "input/terminal/waker.h"
#include "input/terminal/window_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <vector>

#include "test_support.h"

namespace input {
namespace {

// At namespace scope because in_defaults is a plain function and cannot capture; set it before
// each call that uses the predicate.
std::vector<int> defaults;

bool in_defaults(int signal) {
  for (const int d : defaults) {
    if (d == signal) return true;
  }
  return false;
}

TEST(FatalSignals, OnlyThoseAtTheirDefaultAreCaught) {
  defaults = {SIGTERM, SIGQUIT, SIGINT};
  // SIGINT is at its default here too but is not returned: being at the default is necessary, not
  // sufficient.
  EXPECT_EQ(signals_to_catch(in_defaults), (std::vector<int>{SIGTERM, SIGQUIT}));
  defaults = {};
  EXPECT_TRUE(signals_to_catch(in_defaults).empty());
}

// The dispositions found are back once the guard is gone; an ignored signal
// and a host's handler are never replaced.
TEST(FatalSignals, DispositionsAreRestored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction host {};
  host.sa_handler = [](int) {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // One signal for each starting state: SIGHUP ignored, SIGTERM with a handler, SIGQUIT at its
  // default.
  struct sigaction saved[3];
  ::sigaction(SIGHUP, &ignore, &saved[0]);
  ::sigaction(SIGTERM, &host, &saved[1]);
  ::sigaction(SIGQUIT, &dfl, &saved[2]);
  // With a null new action, sigaction only reports the current one.
  auto handler_of = [](int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  {
    FatalSignalGuard guard(-1, nullptr);
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGTERM), host.sa_handler);
    EXPECT_NE(handler_of(SIGQUIT), SIG_DFL) << "caught for the run";
  }
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), host.sa_handler);
  EXPECT_EQ(handler_of(SIGQUIT), SIG_DFL);
  ::sigaction(SIGHUP, &saved[0], nullptr);
  ::sigaction(SIGTERM, &saved[1], nullptr);
  ::sigaction(SIGQUIT, &saved[2], nullptr);
}

// SIGWINCH is the run's only while nobody else takes it: each one wakes the
// run and is seen once; a host's handler stays in place and gets them all.
TEST(WindowSignal, CaughtAtTheDefaultOnlyAndGivenBack) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction saved {};
  ::sigaction(SIGWINCH, &dfl, &saved);
  auto handler_of = [] {
    struct sigaction now {};
    ::sigaction(SIGWINCH, nullptr, &now);
    return now.sa_handler;
  };
  {
    // Declared before window and therefore destroyed after it, so the waker is still there while
    // the signal handler is being removed.
    const Waker waker;
    WindowSignal window(waker);
    EXPECT_TRUE(window.caught());
    EXPECT_FALSE(window.take());
    std::raise(SIGWINCH);
    std::raise(SIGWINCH);
    // raise returns only after the handler has run, so a timeout of 0 is enough.
    EXPECT_TRUE(test_support::wait_readable(waker.fd(), 0));
    // Looking does not use the signal up: take() still returns true after it.
    EXPECT_TRUE(window.pending());
    EXPECT_TRUE(window.take()) << "two signals, one change to look at";
    EXPECT_FALSE(window.take());
  }
  EXPECT_EQ(handler_of(), SIG_DFL);

  // Static, so the lambda can use it without a capture and still convert to a plain handler
  // pointer; atomic, because a signal handler changes it.
  static std::atomic<int> host_calls{0};
  struct sigaction host {};
  host.sa_handler = [](int) { host_calls.fetch_add(1); };
  ::sigaction(SIGWINCH, &host, nullptr);
  {
    const Waker waker;
    WindowSignal window(waker);
    EXPECT_FALSE(window.caught());
    std::raise(SIGWINCH);
    EXPECT_EQ(host_calls.load(), 1);
    EXPECT_FALSE(window.pending());
    EXPECT_FALSE(test_support::wait_readable(waker.fd(), 0));
  }
  EXPECT_EQ(handler_of(), host.sa_handler);
  ::sigaction(SIGWINCH, &saved, nullptr);
}

}  // namespace
}  // namespace input

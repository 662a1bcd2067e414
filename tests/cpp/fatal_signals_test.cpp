#include "input/terminal/fatal_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace input {
namespace {

std::vector<int> defaults;

bool in_defaults(int signal) {
  for (const int d : defaults) {
    if (d == signal) return true;
  }
  return false;
}

TEST(FatalSignals, OnlyThoseAtTheirDefaultAreCaught) {
  defaults = {SIGTERM, SIGQUIT, SIGINT};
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
  struct sigaction saved[3];
  ::sigaction(SIGHUP, &ignore, &saved[0]);
  ::sigaction(SIGTERM, &host, &saved[1]);
  ::sigaction(SIGQUIT, &dfl, &saved[2]);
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

}  // namespace
}  // namespace input

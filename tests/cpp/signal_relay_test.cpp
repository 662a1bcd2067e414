// The relay that stands in for a host's wake-up descriptor, and the run's
// wait that it wakes.
#include "input/terminal/signal_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "input/terminal/io.h"
#include "input/terminal/key_reader.h"
#include "test_support.h"

namespace input {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

void set_non_blocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

TEST(SignalRelay, WhatArrivesIsPassedOnInOrder) {
  SignalRelay relay;
  test_support::Pipe before;  // the descriptor the relay stands in for
  set_non_blocking(before.read_end);
  relay.forward_to(before.write_end);
  EXPECT_FALSE(relay.pass_on());
  ASSERT_EQ(write(relay.write_fd(), "\x0a\x02\x0e", 3), 3);  // SIGUSR1, SIGINT, SIGALRM
  EXPECT_EQ(wait_for_input(relay.fd(), 0), WaitEnd::Input);
  EXPECT_TRUE(relay.pass_on());
  EXPECT_EQ(read_all(before.read_end), "\x0a\x02\x0e");
  // emptied: the wait no longer wakes for it
  EXPECT_EQ(wait_for_input(relay.fd(), 0), WaitEnd::TimedOut);
  EXPECT_FALSE(relay.pass_on());
}

TEST(SignalRelay, NothingToPassOnToAndAFullDescriptorNeverBlock) {
  SignalRelay relay;
  ASSERT_EQ(write(relay.write_fd(), "\x0a", 1), 1);
  EXPECT_TRUE(relay.pass_on());  // to nowhere: dropped
  EXPECT_EQ(wait_for_input(relay.fd(), 0), WaitEnd::TimedOut);

  test_support::Pipe before;
  set_non_blocking(before.write_end);
  const std::string fill(1 << 20, 'x');
  while (write(before.write_end, fill.data(), fill.size()) > 0) {
  }
  relay.forward_to(before.write_end);
  ASSERT_EQ(write(relay.write_fd(), "\x0a", 1), 1);
  EXPECT_TRUE(relay.pass_on());
  EXPECT_EQ(wait_for_input(relay.fd(), 0), WaitEnd::TimedOut);
}

// No limit on the waits: only what they watch ends them.
TEST(SignalRelay, ItsByteWakesTheRunsWaitAfterKeysAndWakes) {
  SignalRelay relay;
  test_support::Pipe terminal;
  test_support::Pipe waker;
  KeyReader reader(terminal.read_end);
  EXPECT_EQ(reader.wait(0, waker.read_end, relay.fd()), WaitEnd::TimedOut);
  ASSERT_EQ(write(relay.write_fd(), "\x0a", 1), 1);
  EXPECT_EQ(reader.wait(-1, waker.read_end, relay.fd()), WaitEnd::Signal);
  // a submit waiting for its paste is woken too, and takes no key for it
  EXPECT_FALSE(reader.wait_for_interrupt(-1, waker.read_end, relay.fd()));
  ASSERT_EQ(write(waker.write_end, "w", 1), 1);
  EXPECT_EQ(reader.wait(-1, waker.read_end, relay.fd()), WaitEnd::Woken);
  ASSERT_EQ(write(terminal.write_end, "k", 1), 1);
  EXPECT_EQ(reader.wait(-1, waker.read_end, relay.fd()), WaitEnd::Input);
}

}  // namespace
}  // namespace input

/*
 * Drives a CompletionWorker with a completer that blocks until the test grants a permit, so the
 * test decides how long a call stays in progress. The completer and the wake callback share one
 * Gate by shared_ptr with the test. A text goes in through ask(), is logged in the Gate, waits for
 * open(), and its result is announced by a wake and collected with take(). Tests wait on the
 * Gate's counters rather than sleeping, so the order of events is fixed.
 */
#include "input/run/completion_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace input {
namespace {

// A completer that answers only when the test lets it: each call waits for
// a permit, and the texts it was asked about are kept.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int permits = 0;
  int wakes = 0;
  std::vector<std::string> asked;

  void open(int n) {
    const std::lock_guard lock(mutex);
    permits += n;
    changed.notify_all();
  }
  template <class Done>
  void wait(Done done) {
    // The predicate runs with the mutex held, so it may read the Gate's fields but must not lock
    // it again. A timeout ends only this helper; the calling test goes on.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), done)) << "timed out";
  }
};

Completer gated(const std::shared_ptr<Gate>& gate) {
  return [gate](std::string_view text, std::size_t) {
    std::unique_lock lock(gate->mutex);
    // Logged and announced before blocking, so that a test can see the call is in progress while
    // no permit exists.
    gate->asked.emplace_back(text);
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->permits > 0; });
    --gate->permits;
    if (text == "boom") throw std::runtime_error("no candidates today");
    return Candidates{std::string(text) + "!"};
  };
}

std::function<void()> counting(const std::shared_ptr<Gate>& gate) {
  return [gate] {
    const std::lock_guard lock(gate->mutex);
    ++gate->wakes;
    gate->changed.notify_all();
  };
}

TEST(CompletionWorker, OnlyTheLatestAskWaitsWhileACallIsInProgress) {
  const auto gate = std::make_shared<Gate>();
  CompletionWorker worker(gated(gate), counting(gate));
  worker.ask("/", 1);
  // Without this wait "/" might not have reached the completer yet, and the later asks could
  // replace it.
  gate->wait([&] { return gate->asked.size() == 1; });
  for (const char* text : {"/h", "/he", "/hel"}) worker.ask(text, 3);
  EXPECT_FALSE(worker.answered());
  gate->open(1);
  gate->wait([&] { return gate->wakes == 1; });
  std::optional<CompletionAnswer> answer = worker.take();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "/");
  EXPECT_EQ(answer->candidates, Candidates{"/!"});
  EXPECT_FALSE(worker.take()) << "once";
  gate->open(1);
  gate->wait([&] { return gate->wakes == 2; });
  EXPECT_EQ(gate->asked, (std::vector<std::string>{"/", "/hel"})) << "the asks in between never called";
  answer = worker.take();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "/hel");
  EXPECT_EQ(answer->cursor, 3u);
}

TEST(CompletionWorker, WhatTheCompleterThrowsIsTheAnswer) {
  const auto gate = std::make_shared<Gate>();
  CompletionWorker worker(gated(gate), counting(gate));
  // Permits are counted, so one granted before the ask is still there when the call needs it.
  gate->open(1);
  worker.ask("boom", 4);
  gate->wait([&] { return gate->wakes == 1; });
  const std::optional<CompletionAnswer> answer = worker.take();
  ASSERT_TRUE(answer && answer->error);
  EXPECT_THROW(std::rethrow_exception(answer->error), std::runtime_error);
}

TEST(CompletionWorker, ACallInProgressOutlivesTheWorkerAndWakesNothing) {
  const auto gate = std::make_shared<Gate>();
  {
    CompletionWorker worker(gated(gate), counting(gate));
    worker.ask("/h", 2);
    gate->wait([&] { return gate->asked.size() == 1; });
  }  // gone at once, the call still waiting for its permit
  gate->open(1);
  // the call returns into nothing: no wake, the completer let go of by its thread
  std::weak_ptr<Gate> held = gate;
  const auto start = std::chrono::steady_clock::now();
  // The completer and the wake callback each hold a reference; a count of 1 means only the test's
  // own is left.
  while (held.use_count() > 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(held.use_count(), 1) << "the thread ended and dropped its completer";
  const std::lock_guard lock(gate->mutex);
  EXPECT_EQ(gate->wakes, 0);
}

}  // namespace
}  // namespace input

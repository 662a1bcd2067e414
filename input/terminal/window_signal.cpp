#include "input/terminal/window_signal.h"

#include <csignal>

#include <atomic>
#include <thread>

namespace input {

namespace {

std::atomic<unsigned> signals_seen{0};
std::atomic<const Waker*> signal_waker{nullptr};
// handlers running now: the waker is not let go while one may still use it
std::atomic<int> in_handler{0};
struct sigaction earlier {};

void on_window_signal(int) {
  in_handler.fetch_add(1);
  signals_seen.fetch_add(1);
  if (const Waker* waker = signal_waker.load()) waker->wake();
  in_handler.fetch_sub(1);
}

bool at_default() {
  struct sigaction now {};
  return ::sigaction(SIGWINCH, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

}  // namespace

WindowSignal::WindowSignal(const Waker& waker) {
  if (!at_default()) return;
  seen_ = signals_seen.load();
  signal_waker.store(&waker);
  struct sigaction catcher {};
  catcher.sa_handler = on_window_signal;
  sigemptyset(&catcher.sa_mask);
  catcher.sa_flags = SA_RESTART;
  caught_ = ::sigaction(SIGWINCH, &catcher, &earlier) == 0;
  if (!caught_) signal_waker.store(nullptr);
}

WindowSignal::~WindowSignal() {
  if (!caught_) return;
  ::sigaction(SIGWINCH, &earlier, nullptr);
  signal_waker.store(nullptr);
  // a handler that started on another thread before the disposition went
  // back may still be writing to the waker
  while (in_handler.load() != 0) std::this_thread::yield();
}

bool WindowSignal::pending() const { return caught_ && signals_seen.load() != seen_; }

bool WindowSignal::take() {
  if (!pending()) return false;
  seen_ = signals_seen.load();
  return true;
}

}  // namespace input

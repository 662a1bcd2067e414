#include "input/run/completion_worker.h"

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace input {

struct CompletionWorker::Shared {
  struct Ask {
    std::string text;
    std::size_t cursor = 0;
  };

  Completer completer;
  std::function<void()> wake;
  std::mutex mutex;
  std::condition_variable asked;
  std::optional<Ask> waiting;
  std::optional<CompletionAnswer> answer;
  bool started = false;
  bool calling = false;  // the completer is at work
  bool gone = false;  // the run has ended: nothing is woken, nothing kept
};

namespace {

void serve(const std::shared_ptr<CompletionWorker::Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->asked.wait(lock, [&] { return shared->gone || shared->waiting; });
    if (shared->gone) return;
    CompletionWorker::Shared::Ask ask = std::move(*shared->waiting);
    shared->waiting.reset();
    shared->calling = true;
    lock.unlock();
    CompletionAnswer answer{std::move(ask.text), ask.cursor, {}, nullptr};
    try {
      answer.candidates = shared->completer(answer.text, answer.cursor);
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
      // the thread is being ended (an interpreter that finalizes ends the
      // threads that wait for it): it must unwind to its end. The C++
      // library of the wheels never hands a forced unwind to catch (...).
      throw;
#endif
    } catch (...) {
      answer.error = std::current_exception();
    }
    lock.lock();
    shared->calling = false;
    if (shared->gone) return;
    shared->answer = std::move(answer);
    // under the lock: the run, and what wake reaches, outlive it
    shared->wake();
  }
}

}  // namespace

CompletionWorker::CompletionWorker(Completer completer, std::function<void()> wake)
    : shared_(std::make_shared<Shared>()) {
  shared_->completer = std::move(completer);
  shared_->wake = std::move(wake);
}

CompletionWorker::~CompletionWorker() {
  Completer idle;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->gone = true;
    // with no call in progress the completer is let go of here, on the run's thread
    if (!shared_->calling) idle = std::move(shared_->completer);
    shared_->asked.notify_one();
  }
}

void CompletionWorker::ask(std::string text, std::size_t cursor) {
  const std::lock_guard lock(shared_->mutex);
  shared_->waiting = Shared::Ask{std::move(text), cursor};
  if (!shared_->started) {
    // its own reference keeps the completer alive for a call the run no longer waits for
    std::thread([shared = shared_] { serve(shared); }).detach();
    shared_->started = true;
  }
  shared_->asked.notify_one();
}

bool CompletionWorker::answered() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->answer.has_value();
}

std::optional<CompletionAnswer> CompletionWorker::take() {
  const std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->answer, std::nullopt);
}

}  // namespace input

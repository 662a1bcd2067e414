#include "input/terminal/fatal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix.h"

namespace input {

namespace {

// What the handler reads: written by the run's thread only while the
// handler cannot be reading the same copy (two copies, the one in force
// switched with one atomic store).
struct RestoreBytes {
  char bytes[FatalSignalGuard::capacity];
  std::size_t size = 0;
};
RestoreBytes restore_copies[2];
std::atomic<int> restore_current{0};
std::atomic<int> restore_fd{-1};
std::atomic<int> terminal_fd{-1};
termios saved_attributes{};
std::atomic<bool> attributes_set{false};
std::atomic<void (*)() noexcept> cleanup_call{nullptr};

void give_back_and_die(int signal) {
  const RestoreBytes& restore = restore_copies[restore_current.load()];
  const int out = restore_fd.load();
  if (out >= 0) (void)platform::write_all(out, std::string_view(restore.bytes, restore.size));
  if (attributes_set.load()) {
    (void)platform::retry_on_eintr([&] { return ::tcsetattr(terminal_fd.load(), TCSADRAIN, &saved_attributes); });
  }
  if (auto cleanup = cleanup_call.load()) cleanup();
  // The same signal again with the default disposition: blocked while this
  // handler runs, it kills the process as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

bool at_default(int signal) {
  struct sigaction now {};
  return ::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

}  // namespace

std::vector<int> signals_to_catch(bool (*is_default)(int signal)) {
  std::vector<int> out;
  for (const int signal : fatal_signals) {
    if (is_default(signal)) out.push_back(signal);
  }
  return out;
}

FatalSignalGuard::FatalSignalGuard(int fd, void (*cleanup)() noexcept) {
  set_restore_bytes({});
  restore_fd.store(fd);
  cleanup_call.store(cleanup);
  struct sigaction catcher {};
  catcher.sa_handler = give_back_and_die;
  sigemptyset(&catcher.sa_mask);
  // the other fatal signals wait while one gives the terminal back
  for (const int signal : fatal_signals) sigaddset(&catcher.sa_mask, signal);
  catcher.sa_flags = SA_RESTART;
  for (const int signal : signals_to_catch(at_default)) {
    struct sigaction earlier {};
    if (::sigaction(signal, &catcher, &earlier) == 0) caught_.emplace_back(signal, earlier);
  }
}

FatalSignalGuard::~FatalSignalGuard() {
  for (const auto& [signal, earlier] : caught_) ::sigaction(signal, &earlier, nullptr);
  attributes_set.store(false);
  cleanup_call.store(nullptr);
  restore_fd.store(-1);
}

void FatalSignalGuard::set_attributes(int fd, const termios& saved) {
  attributes_set.store(false);
  saved_attributes = saved;
  terminal_fd.store(fd);
  attributes_set.store(true);
}

void FatalSignalGuard::set_restore_bytes(std::string_view bytes) {
  const int next = 1 - restore_current.load();
  RestoreBytes& copy = restore_copies[next];
  copy.size = std::min(bytes.size(), capacity);
  // an empty view may have no data pointer, which memcpy must never get
  if (copy.size != 0) std::memcpy(copy.bytes, bytes.data(), copy.size);
  restore_current.store(next);
}

}  // namespace input

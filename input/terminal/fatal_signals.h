// SIGTERM, SIGHUP and SIGQUIT while a run has the terminal. Where one of
// them would kill the process (its disposition is the default), it is
// caught for the run's length: the handler gives the terminal back (the
// bytes set last, then the saved attributes), runs the cleanup, and dies of
// the same signal with the default disposition, as it would have. An
// ignored signal stays ignored; one with a handler of the host's (C or
// Python) stays the host's.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string_view>
#include <vector>

namespace input {

inline constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT};

// the signals among fatal_signals whose disposition is the default; is_default
// says so of one (pure)
std::vector<int> signals_to_catch(bool (*is_default)(int signal));

class FatalSignalGuard {
 public:
  // cleanup: async-signal-safe, or null; restore_fd: where the bytes go
  FatalSignalGuard(int restore_fd, void (*cleanup)() noexcept);
  ~FatalSignalGuard();  // the earlier dispositions back
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;

  // the attributes to restore on terminal_fd (once the run saved them)
  void set_attributes(int terminal_fd, const termios& saved);
  // the bytes that give the terminal back as things stand now (leave the
  // block, switch the modes off); longer ones are cut at their capacity
  void set_restore_bytes(std::string_view bytes);
  static constexpr std::size_t capacity = 512;

 private:
  std::vector<std::pair<int, struct sigaction>> caught_;
};

}  // namespace input

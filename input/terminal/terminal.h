// The editor's contact with the terminal: raw mode, window size, reading
// bytes with time limits, writing, and the system-call error convention.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace input {

// Raises std::runtime_error("<what>: <strerror(errno)>").
[[noreturn]] void fail_with_errno(const char* what);

// Raw mode for one editing run; the destructor restores what was saved.
struct RawModeGuard {
  termios saved{};
  termios raw{};  // as the terminal reported it once set
  bool active = false;
  int fd = 0;

  explicit RawModeGuard(int terminal_fd = 0);  // throws on failure
  ~RawModeGuard();
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

  // the saved attributes back while someone else has the terminal
  void release();
  // raw mode again ("tcsetattr(raw)" errors raise)
  void take_back();
  // true when the terminal is no longer in raw mode: a shell set its own
  // while the process was stopped
  bool lost() const;
};

// the attributes raw mode applies, made from the saved ones
termios make_raw(const termios& saved);

// The terminal's bracketed paste mode for one editing run: a paste then
// arrives between ESC [ 200 ~ and ESC [ 201 ~ instead of as typed keys.
// Switched on by the constructor ("write" errors raise), off by the
// destructor (errors ignored). Terminals that lack the mode ignore both.
struct BracketedPasteMode {
  int fd = 1;

  explicit BracketedPasteMode(int output_fd = 1);
  ~BracketedPasteMode();
  BracketedPasteMode(const BracketedPasteMode&) = delete;
  BracketedPasteMode& operator=(const BracketedPasteMode&) = delete;
};
inline constexpr std::string_view bracketed_paste_on = "\x1b[?2004h";
inline constexpr std::string_view bracketed_paste_off = "\x1b[?2004l";

// Job control

// True when a stop can be resumed: SIGTSTP is not ignored and the parent is
// in the session (a shell that can continue the job); otherwise the process
// group is orphaned and the kernel would discard the stop anyway.
bool can_suspend();
// stops the process group as the terminal's suspend key does; returns once continued
void suspend_process_group();

// Whether the terminal re-wraps its lines when the window gets narrower,
// told by what it puts into the environment; unknown ones are taken not to.
// lookup returns a variable's value or nullptr.
bool terminal_rewraps(const char* (*lookup)(const char*));
bool terminal_rewraps();  // from this process's environment

struct TerminalSize {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
};
// window size of fd (descriptor 1 in the editor), 24x80 when unknown; the
// columns as reported, down to 1 (rows laid out wider than the window would
// be wrapped again by the terminal)
TerminalSize read_terminal_size(int fd = 1);
// the same, or nothing when fd's size cannot be asked (not a terminal, or gone)
std::optional<TerminalSize> query_terminal_size(int fd);

// Reads wait with poll when the descriptor was left non-blocking.

// one byte, blocking; EINTR repeated; end of input and errors raise "read"
unsigned char read_byte(int fd);
// what is there, 1 to max bytes, blocking for the first; errors as read_byte
std::string read_some(int fd, std::size_t max);
// waits up to timeout_ms for a byte; false when none came in time
bool read_byte_within(int fd, int timeout_ms, unsigned char& byte);
// waits up to timeout_ms (-1: no limit) for fd to be readable; a signal does
// not restart the limit; HungUp when only an error, hang-up or invalid
// descriptor is reported
enum class WaitResult { Readable, TimedOut, HungUp };
WaitResult wait_for_input(int fd, int timeout_ms);
// true readable, false time limit or hang-up
bool wait_readable(int fd, int timeout_ms);
// the wait of an editing run: true readable, false time limit; a hang-up
// raises "read" (poll would report it at once for ever)
bool wait_for_key(int fd, int timeout_ms);
// the same, also watching wake_fd (-1: none), which other threads make
// readable: Key before Woken when both are; with a wake_fd, a signal that
// interrupts the wait is Woken too
enum class Ready { Key, Woken, TimedOut };
Ready wait_for_key(int fd, int wake_fd, int timeout_ms);

// writes every byte to fd; partial writes continued, EINTR retried, errors raise "write"
void write_all(std::string_view bytes, int fd = 1);

}  // namespace input

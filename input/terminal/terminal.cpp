#include "input/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/posix.h"

namespace input {

void fail_with_errno(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// raw mode

RawModeGuard::RawModeGuard(int terminal_fd) : fd(terminal_fd) {
  if (!isatty(fd)) {
    // isatty may report EINVAL or EBADF; the message always names the tty problem
    errno = ENOTTY;
    fail_with_errno("stdin is not a TTY");
  }
  if (tcgetattr(fd, &saved) != 0) fail_with_errno("tcgetattr");
  take_back();
  active = true;
}

RawModeGuard::~RawModeGuard() {
  // nothing useful can be done if this fails while unwinding
  if (active) tcsetattr(fd, TCSADRAIN, &saved);
}

void RawModeGuard::release() {
  if (tcsetattr(fd, TCSADRAIN, &saved) != 0) fail_with_errno("tcsetattr");
}

void RawModeGuard::take_back() {
  const termios wanted = make_raw(saved);
  if (tcsetattr(fd, TCSADRAIN, &wanted) != 0) fail_with_errno("tcsetattr(raw)");
  // kept as the terminal reports it, so that lost() compares like with like
  if (tcgetattr(fd, &raw) != 0) raw = wanted;
}

bool RawModeGuard::lost() const {
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;  // a gone terminal shows at the next read
  constexpr tcflag_t lflags = ECHO | ICANON | IEXTEN | ISIG;
  constexpr tcflag_t iflags = ICRNL | IXON;
  return (now.c_lflag & lflags) != (raw.c_lflag & lflags) || (now.c_iflag & iflags) != (raw.c_iflag & iflags) ||
         (now.c_oflag & OPOST) != (raw.c_oflag & OPOST);
}

// bracketed paste mode

BracketedPasteMode::BracketedPasteMode(int output_fd) : fd(output_fd) { write_all(bracketed_paste_on, fd); }

BracketedPasteMode::~BracketedPasteMode() {
  // Runs while unwinding too, maybe on a terminal that is gone: best effort.
  try {
    write_all(bracketed_paste_off, fd);
  } catch (const std::runtime_error&) {
  }
}

termios make_raw(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT   // a break must not send SIGINT
                                        | ICRNL  // keep CR apart from LF: both are Enter, but as sent
                                        | INPCK  // no parity checking on a modern line
                                        | ISTRIP // keep the eighth bit: UTF-8 needs it
                                        | IXON); // Ctrl+S and Ctrl+Q arrive as bytes, no flow control
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // "\n" is not turned into "\r\n"; we write both
  raw.c_cflag |= CS8;                             // eight-bit characters
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO      // we draw the text ourselves
                                        | ICANON  // bytes arrive at once, not per line
                                        | IEXTEN  // Ctrl+V and Ctrl+O arrive as bytes
                                        | ISIG);  // Ctrl+C, Ctrl+Z, Ctrl+\ arrive as bytes, no signal
  raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;  // and has no timer; waits use poll
  return raw;
}

// job control

namespace {

// the parent of pid, from /proc; 0 when it cannot be told
pid_t parent_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char buffer[512];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = '\0';
  // "pid (name) state ppid ...": the name may hold spaces and parentheses
  const char* close = std::strrchr(buffer, ')');
  int parent = 0;
  char state = 0;
  if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

}  // namespace

bool can_suspend() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  // The group is orphaned unless one of its members has a parent in another
  // group of the same session; the line of ancestors is where that parent
  // (a shell with job control) is found in practice.
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t pid = getppid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (getsid(pid) != session) return false;
    if (getpgid(pid) != group) return true;
    pid = parent_of(pid);
  }
  return false;
}

void suspend_process_group() { kill(0, SIGTSTP); }

// re-wrapping

namespace {

// What terminals say about themselves, and whether they re-wrap. The first
// variable found decides: a multiplexer's mark first, since the variables of
// the terminal it runs in are inherited by everything inside it.
struct RewrapMark {
  const char* variable;
  std::string_view value_prefix;  // "" matches any value
  bool rewraps;
};
constexpr RewrapMark rewrap_marks[] = {
    {"TMUX", "", true},
    {"TERM", "tmux", true},
    {"TERM", "screen", true},
    {"TERM", "xterm-kitty", true},
    {"TERM", "alacritty", true},
    {"TERM", "foot", true},
    {"TERM", "wezterm", true},
    {"TERM", "linux", false},  // the console cuts rows
    {"TERM", "rxvt", false},   // urxvt cuts rows
    {"XTERM_VERSION", "", false},
    {"KITTY_WINDOW_ID", "", true},
    {"ALACRITTY_WINDOW_ID", "", true},  // alacritty without its own terminfo says TERM=xterm-256color
    {"ALACRITTY_LOG", "", true},        // the same before 0.11
    {"VTE_VERSION", "", true},  // GNOME Terminal and the other VTE terminals
    {"KONSOLE_VERSION", "", true},
    {"WT_SESSION", "", true},  // Windows Terminal
    {"TERMUX_VERSION", "", true},
    {"TERM_PROGRAM", "iTerm", true},
    {"TERM_PROGRAM", "WezTerm", true},
    {"TERM_PROGRAM", "vscode", true},
    {"TERM_PROGRAM", "ghostty", true},
};

}  // namespace

bool terminal_rewraps(const char* (*lookup)(const char*)) {
  for (const RewrapMark& mark : rewrap_marks) {
    const char* value = lookup(mark.variable);
    if (value == nullptr) continue;
    const std::string_view v(value);
    if (mark.value_prefix.empty() ? !v.empty() : v.starts_with(mark.value_prefix)) return mark.rewraps;
  }
  return false;
}

bool terminal_rewraps() {
  return terminal_rewraps([](const char* name) -> const char* { return std::getenv(name); });
}

// window size

TerminalSize read_terminal_size(int fd) { return query_terminal_size(fd).value_or(TerminalSize{}); }

std::optional<TerminalSize> query_terminal_size(int fd) {
  winsize ws{};
  TerminalSize size;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  if (ws.ws_row != 0) size.rows = ws.ws_row;
  if (ws.ws_col != 0) size.columns = ws.ws_col;
  return size;
}

// reading

namespace {

// one read(2) into buffer: at least one byte; end of input and errors raise
std::size_t read_once(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      // end of input: the terminal is gone; errno would hold a stale value
      errno = EIO;
      fail_with_errno("read");
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // another program left the terminal non-blocking: wait as a blocking read would
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) fail_with_errno("poll");
      continue;
    }
    if (errno != EINTR) fail_with_errno("read");
  }
}

}  // namespace

std::string read_some(int fd, std::size_t max) {
  std::string out;
  if (max == 0) return out;
  out.resize(max);
  out.resize(read_once(fd, out.data(), max));
  return out;
}

unsigned char read_byte(int fd) {
  unsigned char byte = 0;
  read_once(fd, reinterpret_cast<char*>(&byte), 1);
  return byte;
}

WaitResult wait_for_input(int fd, int timeout_ms) {
  // After a signal only what is left of the limit is waited for: signals
  // that keep coming faster than the limit must not stretch it for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int limit = timeout_ms;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, limit);
    if (n < 0 && errno != EINTR) fail_with_errno("poll");
    if (n == 0) return WaitResult::TimedOut;
    if (n > 0 && (p.revents & POLLIN)) return WaitResult::Readable;
    if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return WaitResult::HungUp;
    if (timeout_ms >= 0) limit = platform::ms_left(deadline);
  }
}

Ready wait_for_key(int fd, int wake_fd, int timeout_ms) {
  // After a signal only what is left of the limit is waited for: signals
  // that keep coming faster than the limit must not stretch it for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int limit = timeout_ms;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int n = poll(p, wake_fd >= 0 ? 2 : 1, limit);
    if (n < 0 && errno != EINTR) fail_with_errno("poll");
    // a run's wait ends at a signal: the host may have handlers to run
    if (n < 0 && wake_fd >= 0) return Ready::Woken;
    if (n == 0) return Ready::TimedOut;
    if (n > 0) {
      if (p[0].revents & POLLIN) return Ready::Key;
      if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // The terminal is gone and poll will say so at once for ever:
        // treating it as a quiet wait would spin.
        errno = EIO;
        fail_with_errno("read");
      }
      if (wake_fd >= 0 && p[1].revents != 0) return Ready::Woken;
    }
    if (timeout_ms >= 0) limit = platform::ms_left(deadline);
  }
}

bool wait_for_key(int fd, int timeout_ms) { return wait_for_key(fd, -1, timeout_ms) == Ready::Key; }

bool wait_readable(int fd, int timeout_ms) { return wait_for_input(fd, timeout_ms) == WaitResult::Readable; }

bool read_byte_within(int fd, int timeout_ms, unsigned char& byte) {
  if (!wait_readable(fd, timeout_ms)) return false;
  byte = read_byte(fd);
  return true;
}

// writing

void write_all(std::string_view bytes, int fd) {
  if (!platform::write_all(fd, bytes)) fail_with_errno("write");
}

}  // namespace input

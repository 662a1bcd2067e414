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

#include "input/terminal/io.h"
#include "platform/posix.h"

namespace input {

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

BracketedPasteMode::BracketedPasteMode(int output_fd) : fd(output_fd) { write_or_fail(fd, bracketed_paste_on); }

BracketedPasteMode::~BracketedPasteMode() {
  // Runs while unwinding too, maybe on a terminal that is gone: best effort.
  try {
    write_or_fail(fd, bracketed_paste_off);
  } catch (...) {
    // the error's message is made on the heap, which may be what ran out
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

}  // namespace input

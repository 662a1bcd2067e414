/*
 * Tests how an editor waits for keys while it watches its terminal, and how it hands the terminal
 * over and takes it back. Each test opens a pseudo-terminal: the code under test works on the
 * slave end, while the test types and reads the output at the master end. Raw mode comes first,
 * then a frame drawn into a ScreenState, so that there is a known mode, size and block to compare
 * with. After a hand-over the tests check the exact bytes written, the terminal's mode and
 * rows_drawn, where 0 makes the next draw a whole frame.
 */
#include "input/terminal/draw.h"
#include "input/terminal/io.h"
#include "input/terminal/live.h"
#include "input/terminal/waker.h"
#include "input/terminal/window_signal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "test_support.h"

namespace input {
namespace {

using test_support::read_byte;
using test_support::read_byte_within;
using test_support::wait_readable;

struct Pty : test_support::Pty {
  // Takes rows first, while follow_window_size takes columns first: resize(10, 40) and
  // follow_window_size(screen, 40, 10, ...) mean the same window.
  void resize(unsigned short rows, unsigned short cols) const {
    const winsize size{rows, cols, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }
  // Turns echo, line input and signal keys back on behind the guard's back, which makes its lost()
  // true.
  void cook() const {
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    tcsetattr(slave, TCSANOW, &t);
  }
  void type(std::string_view bytes) const { (void)!write(master, bytes.data(), bytes.size()); }
  // Returns what was written to the terminal since the last call. It stops after 50 ms without
  // output, so "" means that nothing came in that time. A call after the set-up throws away the
  // first frame's bytes, so that later checks see only the step under test.
  std::string drain() const {
    std::string got;
    char buffer[4096];
    while (true) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// Copies the descriptor, so the function holds no reference to the Pty. The -1 means there is no
// wake descriptor to watch.
KeyWait on(const Pty& pty) {
  return [fd = pty.slave](int ms) { return wait_for_key(fd, -1, ms); };
}

// a screen that has drawn one frame for the pty's first size
ScreenState drawn_for_24x80(const Pty& pty) {
  ScreenState screen;
  follow_window_size(screen, 80, 24, Reflow{}, pty.slave);
  Frame frame;
  frame.rows = {"> a", "b"};
  frame.cursor_row = 1;
  frame.cursor_col = 2;
  draw_frame(screen, frame, pty.slave);
  return screen;
}

TEST(WaitWatching, Outcomes) {
  // meanwhile runs before the wait, so its effects are already pending when the wait begins. Cases
  // that must time out have a limit of 250 ms; the others have 5000 ms, which they reach only if
  // the event is missed.
  const struct {
    std::string_view name;
    std::function<void(const Pty&)> meanwhile;
    int limit_ms;
    WaitEnd want;
  } cases[] = {
      {"quiet past two looks", [](const Pty&) {}, 250, WaitEnd::TimedOut},
      {"a key", [](const Pty& p) { p.type("x"); }, 5000, WaitEnd::Input},
      {"a new size", [](const Pty& p) { p.resize(10, 40); }, 5000, WaitEnd::Changed},
      {"the same size set again", [](const Pty& p) { p.resize(24, 80); }, 250, WaitEnd::TimedOut},
      // the window may have passed through other sizes meanwhile
      {"a window signal at the size drawn for", [](const Pty&) { std::raise(SIGWINCH); }, 5000, WaitEnd::Changed},
      {"a shell's mode", [](const Pty& p) { p.cook(); }, 5000, WaitEnd::Changed},
      // the key must not be read in cooked mode: the mode comes back first
      {"a shell's mode and a key", [](const Pty& p) { p.cook(); p.type("x\n"); }, 5000, WaitEnd::Changed},
  };
  for (const auto& c : cases) {
    Pty pty;
    RawModeGuard raw(pty.slave);
    ScreenState screen = drawn_for_24x80(pty);
    const Waker waker;
    // Has to exist before meanwhile runs: a SIGWINCH raised with no handler in place is ignored by
    // default, and that case would time out.
    const WindowSignal window(waker);
    c.meanwhile(pty);
    EXPECT_EQ(wait_watching(on(pty), pty.slave, c.limit_ms, screen, window, raw), c.want) << c.name;
  }
}

// another thread's wake and the host's signal end the wait as themselves
TEST(WaitWatching, AWakeAndASignalAreToldApart) {
  Pty pty;
  RawModeGuard raw(pty.slave);
  ScreenState screen = drawn_for_24x80(pty);
  const Waker window_waker;
  const WindowSignal window(window_waker);
  const Waker woken;
  const Waker signalled;
  const KeyWait wait = [&](int ms) { return wait_for_key(pty.slave, woken.fd(), ms, signalled.fd()); };
  woken.wake();
  EXPECT_EQ(wait_watching(wait, pty.slave, 5000, screen, window, raw), WaitEnd::Woken);
  // Without this the second wait would still find the first wake pending.
  woken.clear();
  signalled.wake();
  EXPECT_EQ(wait_watching(wait, pty.slave, 5000, screen, window, raw), WaitEnd::Signal);
}

TEST(WaitWatching, AHangUpEndsInAReadErrorNotAChange) {
  Pty pty;
  RawModeGuard raw(pty.slave);
  pty.resize(10, 40);  // not the size a failed look reports
  ScreenState screen;
  follow_window_size(screen, 40, 10, Reflow{}, pty.slave);
  draw_frame(screen, Frame{}, pty.slave);
  const Waker waker;
  const WindowSignal window(waker);
  close(pty.master);
  pty.master = -1;
  // the gone terminal's size and mode cannot be read: that is no change to redraw for
  try {
    // The hang-up may surface as an error from the wait itself or as Input, whose read then fails
    // with EIO. Any other outcome falls through to the failure below.
    if (wait_watching(on(pty), pty.slave, 5000, screen, window, raw) == WaitEnd::Input) read_byte(pty.slave);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "read: Input/output error");
  }
}

TEST(StepOutAndBack, LeaveTheBlockAndComeBackForAFullDraw) {
  Pty pty;
  termios before{};
  // Read before the guard changes the mode, so that the later comparison is with what the terminal
  // had at first.
  tcgetattr(pty.slave, &before);
  RawModeGuard raw(pty.slave);
  KeyboardMode keyboard(pty.slave, false);
  ScreenState screen = drawn_for_24x80(pty);
  pty.drain();

  step_out(screen, raw, keyboard, pty.slave);
  // below the block on a new line, then bracketed paste off
  EXPECT_EQ(pty.drain(), "\x1b[999G\r\n\x1b[?2004l");
  EXPECT_TRUE(raw.lost());
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(screen.rows_drawn, 0u);

  step_back(screen, raw, keyboard, pty.slave);
  EXPECT_EQ(pty.drain(), "\x1b[?2004h");
  EXPECT_FALSE(raw.lost());
  EXPECT_EQ(screen.rows_drawn, 0u);
}

TEST(StepAsideAndBack, TheBlockTakenOffAndDrawnAgainWhereItWas) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  RawModeGuard raw(pty.slave);
  KeyboardMode keyboard(pty.slave, false);
  ScreenState screen = drawn_for_24x80(pty);
  pty.drain();

  step_aside(screen, raw, keyboard, pty.slave, Reflow{});
  // to the block's first row, erased from there, then bracketed paste off
  EXPECT_EQ(pty.drain(), "\r\x1b[1A\x1b[2G\x1b[J\r\x1b[K\x1b[?2004l");
  EXPECT_TRUE(raw.lost());
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(screen.rows_drawn, 0u);

  step_back(screen, raw, keyboard, pty.slave);
  EXPECT_EQ(pty.drain(), "\x1b[?2004h");
  EXPECT_FALSE(raw.lost());
  // the next draw starts where the cursor waits, on the block's first row
  EXPECT_EQ(screen.rows_drawn, 0u);
  EXPECT_EQ(screen.cursor_row, 0u);
}

TEST(StepAsideAndBack, TheBlockAsTheWindowShowsItNow) {
  Pty pty;
  RawModeGuard raw(pty.slave);
  KeyboardMode keyboard(pty.slave, false);
  ScreenState screen;
  follow_window_size(screen, 80, 24, Reflow{.rewraps = true}, pty.slave);
  Frame frame;
  // This row is 72 columns: one row at 80, but 40 + 32 on two rows at 40. The cursor, on the
  // frame's second row, is then two rows below the block's top, hence "\x1b[2A" in the expected
  // bytes; one row up would leave part of the block on the screen.
  frame.rows = {"> " + std::string(70, 'a'), "b"};
  frame.cursor_row = 1;
  frame.cursor_col = 2;
  draw_frame(screen, frame, pty.slave);
  pty.drain();
  // narrowed before the run looked: a terminal that re-wraps made the first row two
  pty.resize(24, 40);
  step_aside(screen, raw, keyboard, pty.slave, Reflow{.rewraps = true});
  EXPECT_EQ(pty.drain(), "\r\x1b[2A\x1b[2G\x1b[J\r\x1b[K\x1b[?2004l");
}

TEST(TakeBackIfLost, OnlyWhenTheModeChanged) {
  Pty pty;
  RawModeGuard raw(pty.slave);
  KeyboardMode keyboard(pty.slave, false);
  ScreenState screen = drawn_for_24x80(pty);
  pty.drain();
  // With the mode intact the call must leave no trace: no bytes, and the two drawn rows still
  // counted.
  EXPECT_FALSE(take_back_if_lost(screen, raw, keyboard, pty.slave));
  EXPECT_EQ(pty.drain(), "");
  EXPECT_EQ(screen.rows_drawn, 2u);

  pty.cook();
  EXPECT_TRUE(take_back_if_lost(screen, raw, keyboard, pty.slave));
  EXPECT_EQ(pty.drain(), "\x1b[?2004h");
  EXPECT_FALSE(raw.lost());
  EXPECT_EQ(screen.rows_drawn, 0u) << "the next draw is a whole frame";
}

}  // namespace
}  // namespace input

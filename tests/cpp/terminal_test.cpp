#include "input/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <clocale>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/terminal/io.h"
#include "input/render/layout.h"
#include "input/terminal/terminal_kind.h"
#include "test_support.h"

namespace input {
namespace {

using test_support::read_byte;
using test_support::read_byte_within;
using test_support::wait_readable;

using test_support::Pipe;
using test_support::Pty;

// Only std::runtime_error is turned into text; another exception type escapes and fails the test.
// A call that throws nothing yields "(no error)", so it shows up as a mismatch against the
// expected message.
std::string error_of(auto&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

// Compares the four flag words and the control characters field by field; line speeds are left
// out.
bool same_attributes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A fresh pty starts cooked: echo, canonical lines, CR to LF, output processing.
TEST(RawMode, SetsTheRawFlagsAndRestoresOnScopeExit) {
  Pty pty;
  const termios before = pty.attributes();
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_iflag & ICRNL);
  {
    // The inner block makes the guard's destructor run before the last comparison of the test.
    RawModeGuard guard(pty.slave);
    EXPECT_TRUE(guard.active);
    EXPECT_TRUE(same_attributes(guard.saved, before));
    const termios raw = pty.attributes();
    for (tcflag_t flag : {BRKINT, ICRNL, INPCK, ISTRIP, IXON}) EXPECT_FALSE(raw.c_iflag & flag) << flag;
    EXPECT_FALSE(raw.c_oflag & OPOST);
    // CSIZE covers a field of several bits, so the whole field is compared: a test for non-zero
    // would accept CS7 as well.
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    for (tcflag_t flag : {ECHO, ICANON, IEXTEN, ISIG}) EXPECT_FALSE(raw.c_lflag & flag) << flag;
    // Together these make a read block until one byte is there, with no timer.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    // nothing else changes
    EXPECT_EQ(raw.c_iflag, before.c_iflag & ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON));
    EXPECT_EQ(raw.c_lflag, before.c_lflag & ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG));
  }
  EXPECT_TRUE(same_attributes(pty.attributes(), before));
}

TEST(RawMode, RestoresWhenAnErrorLeavesTheScope) {
  Pty pty;
  const termios before = pty.attributes();
  try {
    RawModeGuard guard(pty.slave);
    ASSERT_FALSE(pty.attributes().c_lflag & ICANON);
    // The handler sits in this same function, so the stack is certain to unwind through the guard.
    throw std::runtime_error("write: Broken pipe");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(same_attributes(pty.attributes(), before));
}

TEST(RawMode, MakeRawKeepsCharacterSizeAtEightBits) {
  termios seven{};
  seven.c_cflag = CS7 | CREAD;
  seven.c_iflag = ISTRIP | IXON | IUTF8;
  const termios raw = make_raw(seven);
  // CS8 has all bits of the size field set. On Linux CS7 is 0x20 and CS8 is 0x30, so an unchanged
  // CS7 would give 0x20 here and fail.
  EXPECT_EQ(raw.c_cflag & CS8, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(raw.c_cflag & CREAD);
  // ISTRIP and IXON go and IUTF8 stays, so exact equality checks both the clearing and the
  // keeping.
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IUTF8));
}

// In raw mode bytes arrive one at a time, untranslated, without echo or signals.
TEST(RawMode, KeysArriveAsSentWithoutEcho) {
  Pty pty;
  RawModeGuard guard(pty.slave);
  // What is written to the master arrives at the slave as typed input.
  write_or_fail(pty.master, "a\r\x03\x1a\x1b[A");
  ASSERT_TRUE(wait_readable(pty.slave, 5000));  // no line end needed
  EXPECT_EQ(read_byte(pty.slave), 'a');
  EXPECT_EQ(read_byte(pty.slave), '\r');  // not turned into "\n"
  EXPECT_EQ(read_byte(pty.slave), 0x03);  // Ctrl+C raises no signal
  EXPECT_EQ(read_byte(pty.slave), 0x1a);  // Ctrl+Z stops nothing
  EXPECT_EQ(read_byte(pty.slave), 0x1b);
  // This has to come before the write to the slave, whose output also appears on the master and
  // would look like an echo.
  EXPECT_FALSE(wait_readable(pty.master, 200));  // nothing was echoed
  // output goes out as written: no "\r" added before "\n"
  write_or_fail(pty.slave, "x\ny");
  // Three bytes are enough to tell: with output processing on, the first three would be "x\r\n".
  std::string out;
  unsigned char byte = 0;
  while (out.size() < 3 && read_byte_within(pty.master, 5000, byte)) out.push_back(static_cast<char>(byte));
  EXPECT_EQ(out, "x\ny");
}

TEST(RawMode, NonTerminalIsRefused) {
  Pipe p;
  EXPECT_EQ(error_of([&] { RawModeGuard guard(p.read_end); }), "stdin is not a TTY: Inappropriate ioctl for device");
  // Duplicating and closing gives a number that was valid a moment ago and is now unused.
  const int closed = dup(p.read_end);
  close(closed);
  // a bad descriptor is reported the same way
  EXPECT_EQ(error_of([&] { RawModeGuard guard(closed); }), "stdin is not a TTY: Inappropriate ioctl for device");
}

TEST(BracketedPasteMode, OnForTheScopeOffAfterEvenWhenUnwinding) {
  Pipe p;
  try {
    BracketedPasteMode mode(p.write_end);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  std::string got(32, '\0');
  // Each sequence is 8 bytes and both are already in the pipe, so one read returns all 16. Reading
  // on to the end of file would block, as the write end is still open.
  got.resize(static_cast<std::size_t>(read(p.read_end, got.data(), got.size())));
  EXPECT_EQ(got, "\x1b[?2004h\x1b[?2004l");
}

TEST(BracketedPasteMode, FailedSwitchOnIsAWriteErrorAndSwitchOffIsQuiet) {
  Pipe p;
  EXPECT_EQ(error_of([&] { BracketedPasteMode mode(p.read_end); }), "write: Bad file descriptor");
  // the terminal going away mid-run: the switch-off cannot be written and says nothing
  auto mode = std::make_unique<BracketedPasteMode>(p.write_end);
  p.close_writer();
  // The unique_ptr lets the destructor run at this point, while the object still holds the
  // descriptor number it was given.
  EXPECT_NO_THROW(mode.reset());
}

// A zero means unknown and is replaced for each dimension alone: 0x120 becomes 24x120 and 40x0
// becomes 40x80. Small sizes such as 2x1 pass through without a minimum.
TEST(TerminalSize, ReportedSizeWithDefaults) {
  struct {
    unsigned short rows, cols;
    TerminalSize want;
  } cases[] = {
      {30, 100, {30, 100}}, {1, 10, {1, 10}},    {0, 0, {24, 80}},     {0, 120, {24, 120}},
      {40, 0, {40, 80}},    {5, 5, {5, 5}},      {3, 9, {3, 9}},       {500, 1000, {500, 1000}},
      {2, 1, {2, 1}},  // as narrow as it is: rows laid out wider would be wrapped again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    Pty pty;
    winsize ws{};
    ws.ws_row = c.rows;
    ws.ws_col = c.cols;
    // Both ends of a pty share one window size, so setting it on the master is seen through the
    // slave.
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    const TerminalSize got = read_terminal_size(pty.slave);
    EXPECT_EQ(got.rows, c.want.rows);
    EXPECT_EQ(got.columns, c.want.columns);
  }
}

// Unlike RawModeGuard, the size query falls back to defaults here instead of throwing.
TEST(TerminalSize, NonTerminalIsTwentyFourByEighty) {
  Pipe p;
  const TerminalSize got = read_terminal_size(p.write_end);
  EXPECT_EQ(got.rows, 24);
  EXPECT_EQ(got.columns, 80);
}

TEST(ReadByte, Errors) {
  {
    Pipe p;
    close(p.write_end);
    p.write_end = -1;
    errno = ENOENT;  // whatever errno held before must not show
    // With no writer left, read returns 0 and leaves errno alone. The message must therefore be
    // chosen for end of file, or the ENOENT set above would appear in it.
    EXPECT_EQ(error_of([&] { read_byte(p.read_end); }), "read: Input/output error");
  }
  Pipe p;
  // the write end cannot be read
  EXPECT_EQ(error_of([&] { read_byte(p.write_end); }), "read: Bad file descriptor");
}

TEST(WaitReadable, Outcomes) {
  Pipe p;
  unsigned char byte = 0;
  EXPECT_FALSE(wait_readable(p.read_end, 30));  // nothing came
  EXPECT_FALSE(read_byte_within(p.read_end, 30, byte));
  write_or_fail(p.write_end, "z");
  EXPECT_TRUE(wait_readable(p.read_end, 5000));
  // Waiting left the byte in the pipe; this takes it out, so the hang-up below is tested on an
  // empty pipe.
  ASSERT_TRUE(read_byte_within(p.read_end, 5000, byte));
  EXPECT_EQ(byte, 'z');
  // hang-up alone: no byte, and no wait for the limit
  close(p.write_end);
  p.write_end = -1;
  EXPECT_FALSE(wait_readable(p.read_end, 60000));
  EXPECT_FALSE(read_byte_within(p.read_end, 60000, byte));
  // invalid descriptor: poll reports it instead of failing
  const int closed = dup(p.read_end);
  close(closed);
  EXPECT_FALSE(wait_readable(closed, 60000));
}

// An empty handler is needed: an ignored signal would interrupt nothing, and the default action of
// SIGUSR1 would end the process.
void on_signal(int) {}

// A signal that interrupts a read or a wait must not surface as an error.
TEST(ReadByte, InterruptedCallsAreRepeated) {
  struct sigaction action{};
  action.sa_handler = on_signal;  // no SA_RESTART: the system call returns EINTR
  struct sigaction old{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  // Signals are sent to this very thread, because one sent to the process could be handled by the
  // other thread and interrupt nothing here.
  const pthread_t reader = pthread_self();
  for (bool through_wait : {false, true}) {
    SCOPED_TRACE(through_wait ? "wait_readable" : "read_byte");
    Pipe p;
    std::thread other([&] {
      // Signals come at about 50, 100 and 150 ms and the byte at about 200 ms, so the reader is
      // normally still blocked at each signal.
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(reader, SIGUSR1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      write_or_fail(p.write_end, "k");
    });
    unsigned char byte = 0;
    std::string error;
    // Errors are caught here so that join is always reached; destroying a thread that is still
    // joinable ends the process.
    try {
      if (through_wait) {
        if (!read_byte_within(p.read_end, 10000, byte)) error = "no byte";
      } else {
        byte = read_byte(p.read_end);
      }
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    other.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(byte, 'k');
  }
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(WriteAll, WritesEveryByte) {
  Pipe p;
  write_or_fail(p.write_end, "");
  EXPECT_FALSE(wait_readable(p.read_end, 0));  // empty writes nothing
  // more than a pipe holds, so the writer must wait for the reader
  std::string big(300000, '\0');
  // The repeating alphabet exposes lost or misplaced blocks: 4096 % 26 is 14, so dropping one
  // 4096-byte block shifts all later letters by 14.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(p.read_end, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  });
  write_or_fail(p.write_end, big);
  // Closing the write end gives the reader its end of file; joining first would wait forever.
  close(p.write_end);
  p.write_end = -1;
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

TEST(WriteAll, FailureIsReported) {
  Pipe p;
  EXPECT_EQ(error_of([&] { write_or_fail(p.read_end, "x"); }), "write: Bad file descriptor");
}

TEST(WriteAll, InterruptedWriteIsContinued) {
  // a full pipe blocks the writer; signals interrupt it part-way
  struct sigaction action{};
  action.sa_handler = on_signal;  // no SA_RESTART
  struct sigaction old{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  Pipe p;
  const std::string big(300000, 'q');
  const pthread_t writer = pthread_self();
  std::string got;
  // Nothing is read until all three signals are sent, so the writer stays blocked. With Linux's
  // usual 65536-byte pipe, the first signal cuts the write short after 65536 of 300000 bytes, and
  // a later one finds nothing transferred and gives EINTR. Both outcomes must lead to another
  // write from the right offset.
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pthread_kill(writer, SIGUSR1);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(p.read_end, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  });
  std::string error;
  try {
    write_or_fail(p.write_end, big);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // Done after a failed write too, since the other thread reads until end of file.
  close(p.write_end);
  p.write_end = -1;
  other.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);  // not printed: too long
}

}  // namespace
}  // namespace input

namespace input {
namespace {

// the environment of one case, looked up by terminal_rewraps
const std::vector<std::pair<std::string, std::string>>* fake_environment = nullptr;
// Returns null for an absent name and a pointer to "" for an empty value, as getenv does. The
// pointer refers into the case's own string, and fake_environment must be set before a call.
const char* fake_lookup(const char* name) {
  for (const auto& [key, value] : *fake_environment) {
    if (key == name) return value.c_str();
  }
  return nullptr;
}

TEST(TerminalRewraps, ToldByTheEnvironment) {
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> environment;
    bool want;
  } cases[] = {
      {"tmux", {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "tmux-256color"}}, true},
      {"tmux inside an xterm", {{"TMUX", "/s,1,0"}, {"TERM", "screen"}, {"XTERM_VERSION", "XTerm(379)"}}, true},
      {"tmux over ssh", {{"TERM", "tmux-256color"}}, true},
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, false},
      {"GNOME Terminal", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7600"}}, true},
      {"kitty", {{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}}, true},
      {"alacritty without its terminfo",
       {{"TERM", "xterm-256color"}, {"ALACRITTY_WINDOW_ID", "6291463"}, {"ALACRITTY_LOG", "/tmp/Alacritty-1.log"}},
       true},
      {"Linux console", {{"TERM", "linux"}}, false},
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, false},
      {"mlterm started from GNOME Terminal", {{"TERM", "mlterm"}, {"MLTERM", "3.9.0"}, {"VTE_VERSION", "7600"}}, false},
      {"mlterm as xterm", {{"TERM", "xterm"}, {"MLTERM", "3.9.0"}, {"VTE_VERSION", "7600"}}, false},
      {"iTerm2", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, true},
      {"an empty TMUX is no tmux", {{"TMUX", ""}, {"TERM", "xterm"}}, false},
      {"unknown", {{"TERM", "xterm"}}, false},
      {"nothing at all", {}, false},
  };
  for (const auto& c : cases) {
    fake_environment = &c.environment;
    EXPECT_EQ(terminal_rewraps(fake_lookup), c.want) << c.name;
  }
  fake_environment = nullptr;
}

TEST(TerminalRewraps, OnceScrolledOnlyWhereTheTerminalItselfSaysSo) {
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> environment;
    bool want;
  } cases[] = {
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, true},
      {"tmux inside urxvt", {{"TMUX", "/s,1,0"}, {"TERM", "tmux-256color"}}, false},
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, false},
      {"unknown", {{"TERM", "xterm"}}, false},
  };
  for (const auto& c : cases) {
    fake_environment = &c.environment;
    EXPECT_EQ(terminal_rewraps_once_scrolled(fake_lookup), c.want) << c.name;
  }
  fake_environment = nullptr;
}

TEST(TerminalRewraps, GnuScreenKeepsTheMarksOfRowsItWrapped) {
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> environment;
    bool want;
  } cases[] = {
      {"screen", {{"STY", "4242.pts-0.host"}, {"TERM", "screen.xterm-256color"}}, true},
      {"screen inside tmux", {{"STY", "4242.k"}, {"TMUX", "/s,1,0"}, {"TERM", "screen"}}, true},
      {"screen over ssh", {{"TERM", "screen-256color"}}, true},
      {"tmux", {{"TMUX", "/s,1,0"}, {"TERM", "screen"}}, false},
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, false},
      {"nothing at all", {}, false},
  };
  for (const auto& c : cases) {
    fake_environment = &c.environment;
    EXPECT_EQ(terminal_keeps_wrap_marks(fake_lookup), c.want) << c.name;
    EXPECT_TRUE(c.environment.empty() || c.name == "xterm" || terminal_rewraps(fake_lookup)) << c.name;
  }
  fake_environment = nullptr;
}

// The screen has scrolled once the block's rows, from the row it started
// on, pass the last row; and for the rest of the process.
TEST(RewrapKind, ReWrapsOnceTheScreenHasScrolled) {
  EXPECT_FALSE(RewrapKind(true, false).wants_start_row());
  EXPECT_TRUE(RewrapKind(true, false).rewraps());
  EXPECT_FALSE(RewrapKind(false, false).wants_start_row());

  RewrapKind fits(false, true);
  EXPECT_TRUE(fits.wants_start_row());
  fits.on_drawn(4, 24);
  EXPECT_FALSE(fits.rewraps()) << "no answer yet: taken to cut";
  fits.on_position(21);
  fits.on_drawn(4, 24);  // rows 21 to 24: nothing scrolled
  EXPECT_FALSE(fits.rewraps());
  fits.on_position(1);  // an answer to no question of the run's changes nothing
  fits.on_drawn(4, 24);
  EXPECT_FALSE(fits.rewraps());
  EXPECT_TRUE(RewrapKind(false, true).wants_start_row()) << "nothing known for the process yet";

  RewrapKind printed(false, true);
  printed.on_moved(3);  // text printed above it before the answer came
  printed.on_position(15);
  printed.on_drawn(4, 24);  // rows 18 to 21
  EXPECT_FALSE(printed.rewraps());
  printed.on_moved(-1);
  printed.on_moved(4);
  printed.on_drawn(4, 24);  // rows 21 to 24
  EXPECT_FALSE(printed.rewraps());

  RewrapKind grows(false, true);
  grows.on_position(21);
  grows.on_drawn(5, 24);  // a fifth row pushes the screen up
  EXPECT_TRUE(grows.rewraps());

  // once more text pushes the block down a row, its last goes past the
  // screen's (asked before the screen scrolled, it is the run's own to tell)
  printed.on_moved(1);
  printed.on_drawn(4, 24);
  EXPECT_TRUE(printed.rewraps());

  RewrapKind later(false, true);
  EXPECT_TRUE(later.rewraps());
  EXPECT_FALSE(later.wants_start_row()) << "known for the process: not asked again";
}

TEST(RewrapKind, ABlockStartingOnTheLastRowFollowsOutputThatScrolled) {
  RewrapKind kind(false, true);
  kind.on_position(24);
  kind.on_drawn(1, 24);
  EXPECT_TRUE(kind.rewraps());
}

// Each sample from the first column, a question after each, the row erased;
// a kind is shown where the cursor ended one column past the layout's width.
TEST(WidthProbe, ShowsTheKindsTheTerminalDrawsAtTheLayoutsWidth) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);  // the layout's widths are wcwidth's
  ASSERT_TRUE(WidthProbe::wanted());
  const std::string bytes = WidthProbe::bytes();
  EXPECT_TRUE(bytes.starts_with("\r\xf0\x9f\x98\x80\x1b[6n\r"));
  EXPECT_TRUE(bytes.ends_with("\x1b[6n\r\x1b[K"));
  WidthProbe probe;
  // as xterm: wide 2, heart 1, a skin tone apart (4), a flag as two letters, a family as three
  for (const unsigned column : {3u, 2u, 5u}) EXPECT_FALSE(probe.on_position(column));
  EXPECT_TRUE(WidthProbe::wanted());
  EXPECT_FALSE(probe.on_position(3));
  EXPECT_TRUE(probe.on_position(7));
  EXPECT_EQ(shown_pictographs(), pictograph_wide | pictograph_by_variation);
  EXPECT_FALSE(WidthProbe::wanted()) << "known for the process";
  EXPECT_FALSE(probe.on_position(3)) << "answers after the last change nothing";
  show_pictographs(0);
}

TEST(RawMode, LostWhenSomeoneElseSetsTheirModeAndTakenBack) {
  Pty pty;
  const termios before = pty.attributes();
  {
    RawModeGuard raw(pty.slave);
    EXPECT_FALSE(raw.lost());
    raw.release();  // the saved mode: a shell's line mode
    EXPECT_TRUE(raw.lost());
    raw.take_back();
    EXPECT_FALSE(raw.lost());
    // Starting from the raw attributes and setting just two flags shows that a partial change
    // already counts as lost.
    termios cooked = raw.raw;
    cooked.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &cooked), 0);
    EXPECT_TRUE(raw.lost());
  }
  // The foreign mode set last still lacked flags such as ICRNL, so equality here means the
  // destructor wrote back the saved attributes even though raw mode was lost.
  EXPECT_TRUE(same_attributes(pty.attributes(), before));
}

}  // namespace
}  // namespace input

#include "input/render/screen.h"
#include "input/terminal/draw.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace input {
namespace {

// row counts from 0 and col from 1, as in the terminal's column sequence: after "> hello", 7
// columns wide, the cursor is at col 8.
Frame make_frame(std::vector<std::string> rows, std::size_t row, std::size_t col) {
  Frame frame;
  frame.rows = std::move(rows);
  frame.cursor_row = row;
  frame.cursor_col = col;
  return frame;
}

// A packet socket keeps each write as one message, so the messages read back
// count the write calls as well as giving their bytes.
class Writes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0) << std::strerror(errno); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int out() const { return fds_[1]; }
  // Takes every message queued so far, so a call whose result is not used clears what earlier
  // draws wrote.
  std::vector<std::string> messages() {
    std::vector<std::string> got;
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      got.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(Writes, RedrawsWriteOnlyWhatChangedInOneWrite) {
  // Each want depends on the step before it. In "row added" the unchanged first row is passed with
  // a line feed and the second written; then ESC[1A returns to the block's top and ESC[1B goes
  // down to the cursor's row. In "row removed" the row that is gone is erased with ESC[K.
  const struct {
    std::string_view name;
    Frame frame;
    std::string_view want;
  } steps[] = {
      {"first draw", make_frame({"> hello"}, 0, 8), "\r> hello\x1b[K\r\x1b[8G"},
      {"unchanged", make_frame({"> hello"}, 0, 8), "\r\r\x1b[8G"},
      {"row added", make_frame({"> hello", "world"}, 1, 6), "\r\n\rworld\x1b[K\r\x1b[1A\x1b[1B\x1b[6G"},
      {"row changed", make_frame({"> hello", "worlds"}, 1, 7),
       "\r\x1b[1A\n\rworlds\x1b[K\r\x1b[1A\x1b[1B\x1b[7G"},
      {"row removed", make_frame({"> hell"}, 0, 7), "\r\x1b[1A> hell\x1b[K\n\r\x1b[K\r\x1b[1A\x1b[7G"},
      {"row emptied", make_frame({""}, 0, 1), "\r\x1b[K\r\x1b[1G"},
  };
  ScreenState screen;
  for (const auto& step : steps) {
    draw_frame(screen, step.frame, out());
    EXPECT_EQ(messages(), std::vector<std::string>{std::string(step.want)}) << step.name;
    EXPECT_EQ(screen.rows, step.frame.rows) << step.name;
    EXPECT_EQ(screen.rows_drawn, step.frame.rows.size()) << step.name;
    EXPECT_EQ(screen.cursor_row, step.frame.cursor_row) << step.name;
  }
}

TEST_F(Writes, ARowAsWideAsTheWindowIsNotErasedAfter) {
  // the cursor stays on the last column of a full row: erasing there would
  // take its last character in xterm and rxvt-unicode
  ScreenState screen;
  follow_window_size(screen, 8, 24, Reflow{}, out());
  draw_frame(screen, make_frame({"> abcdef", "> abcde"}, 1, 8), out());
  EXPECT_EQ(messages(), std::vector<std::string>{"\r> abcdef\n\r> abcde\x1b[K\r\x1b[1A\x1b[1B\x1b[8G"});
  // four wide characters fill the row as well
  const std::string wide = "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad";
  EXPECT_EQ(render_final_frame(screen, make_frame({wide, "> abcde"}, 1, 8)), "\r\x1b[1A" + wide + "\n\r\x1b[999G\r\n");
}

TEST_F(Writes, LeavingMovesBelowTheBlockInOneWrite) {
  // The move down is the last row minus the cursor's row: 3 rows with the cursor on row 0 give
  // ESC[2B. The fourth row of the taller frame before it does not count. Afterwards the state is
  // empty, so a later draw would start afresh.
  const struct {
    std::string_view name;
    std::vector<Frame> drawn;
    std::string_view want;
  } cases[] = {
      {"two rows, cursor on the first", {make_frame({"> a", "b"}, 0, 4)}, "\x1b[1B\x1b[999G\r\n"},
      {"two rows, cursor on the last", {make_frame({"> a", "b"}, 1, 2)}, "\x1b[999G\r\n"},
      {"one row", {make_frame({"> a"}, 0, 4)}, "\x1b[999G\r\n"},
      {"three rows after a taller frame", {make_frame({"1", "2", "3", "4"}, 3, 2), make_frame({"1", "2", "3"}, 0, 1)},
       "\x1b[2B\x1b[999G\r\n"},
      {"nothing drawn", {}, "\r\n"},
  };
  for (const auto& c : cases) {
    ScreenState screen;
    for (const Frame& frame : c.drawn) draw_frame(screen, frame, out());
    messages();
    leave_frame(screen, out());
    EXPECT_EQ(messages(), std::vector<std::string>{std::string(c.want)}) << c.name;
    EXPECT_TRUE(screen.rows.empty()) << c.name;
    EXPECT_EQ(screen.rows_drawn, 0u) << c.name;
    EXPECT_EQ(screen.cursor_row, 0u) << c.name;
  }
}

TEST(Screen, LeaveFromBelowTheLastRowMovesUp) {
  ScreenState screen;
  screen.rows = {"a", "b"};
  screen.rows_drawn = 2;
  screen.cursor_row = 3;
  EXPECT_EQ(render_leave_frame(screen), "\x1b[2A\x1b[999G\r\n");
}

TEST(Screen, FinalFrameBytes) {
  // A final frame ends below its last row, so there is no return to the cursor's row. When it is
  // shorter than the block, the leftover rows are erased first and ESC[2A goes back to row 0, its
  // last, so that the next output follows directly.
  const struct {
    std::string_view name;
    std::vector<Frame> drawn;
    Frame whole;
    std::string_view want;
  } cases[] = {
      {"as drawn: every row gone through, none written", {make_frame({"> a", "b"}, 0, 4)},
       make_frame({"> a", "b"}, 0, 4), "\r\n\r\x1b[999G\r\n"},
      {"a row changed since the last draw", {make_frame({"> a", "b"}, 1, 2)}, make_frame({"> a", "bc"}, 1, 3),
       "\r\x1b[1A\n\rbc\x1b[K\x1b[999G\r\n"},
      {"nothing drawn: the block was off", {}, make_frame({"> a", "b"}, 1, 2),
       "\r> a\x1b[K\n\rb\x1b[K\x1b[999G\r\n"},
      {"shorter than drawn: left below the erased rows' first", {make_frame({"1", "2", "3"}, 0, 1)},
       make_frame({"1"}, 0, 2), "\r\n\r\x1b[K\n\r\x1b[K\x1b[2A\x1b[999G\r\n"},
      // the window showed rows 2-3 of four: rows 0-1 written over them, 2-3 below
      {"taller than the window", {make_frame({"2", "3"}, 1, 2)}, make_frame({"0", "1", "2", "3"}, 3, 2),
       "\r\x1b[1A0\x1b[K\n\r1\x1b[K\n\r2\x1b[K\n\r3\x1b[K\x1b[999G\r\n"},
  };
  for (const auto& c : cases) {
    ScreenState screen;
    for (const Frame& frame : c.drawn) screen = ScreenState{frame.rows, frame.rows.size(), frame.cursor_row,
                                                            frame.cursor_col, 0, 0};
    EXPECT_EQ(render_final_frame(screen, c.whole), c.want) << c.name;
  }
}

// A terminal as far as the drawing uses it: rows no wider than the screen,
// CR, LF (scrolling the top row into the scrollback at the bottom), and
// ESC [ n A / B / G / K / J.
struct Terminal {
  explicit Terminal(std::size_t rows) : height(rows), screen(rows) {}
  std::size_t height;
  std::vector<std::string> scrollback;
  std::vector<std::string> screen;
  std::size_t row = 0;
  std::size_t col = 0;

  // Each byte outside a sequence takes one cell, so the text fed has to be ASCII. A sequence has
  // to be whole within one call, as nothing of it is kept for the next.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        col = 0;
      } else if (c == '\n') {
        if (row + 1 < height) {
          ++row;
        } else {
          // The top row is saved before it is erased, and an empty one added at the bottom keeps
          // the screen at height rows while row stays put.
          scrollback.push_back(screen.front());
          screen.erase(screen.begin());
          screen.emplace_back();
        }
      } else if (c == '\x1b') {
        std::size_t n = 0;
        bool given = false;
        // Leaves i on the first digit or the final byte; the outer loop's ++i then steps over the
        // final byte.
        i += 2;  // ESC [
        for (; bytes[i] >= '0' && bytes[i] <= '9'; ++i, given = true) {
          n = n * 10 + static_cast<std::size_t>(bytes[i] - '0');
        }
        // A missing number means 0 for the erases and 1 for the moves, so ESC[K erases from the
        // cursor on and ESC[A would go up one row.
        if (!given) n = bytes[i] == 'K' || bytes[i] == 'J' ? 0 : 1;
        switch (bytes[i]) {
          case 'A': row -= std::min(row, n); break;
          // Stops at the bottom without scrolling, unlike a line feed, so a draw that used it to
          // reach a new row would show up here as a misplaced row.
          case 'B': row = std::min(height - 1, row + n); break;
          case 'G': col = n - 1; break;
          // The min keeps an erase beyond the row's end from lengthening it with NUL characters.
          case 'K': screen[row].resize(std::min(screen[row].size(), col)); break;
          case 'J':
            screen[row].resize(std::min(screen[row].size(), col));
            for (std::size_t r = row + 1; r < height; ++r) screen[r].clear();
            break;
          default: ADD_FAILURE() << "unexpected sequence ending in " << bytes[i];
        }
      } else {
        if (screen[row].size() <= col) screen[row].resize(col + 1, ' ');
        screen[row][col++] = c;
      }
    }
  }
  // the scrollback and the screen, trailing empty rows dropped
  std::vector<std::string> everything() const {
    std::vector<std::string> all = scrollback;
    all.insert(all.end(), screen.begin(), screen.end());
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
  }
};

TEST(Screen, FinalFrameLeavesEveryRowOnceInOrderBelowTheEarlierOutput) {
  // Many shapes with a fixed seed: earlier output, a frame drawn cut to the
  // window's height around its cursor, the text changed or not, then the
  // final frame. The terminal ends up holding the earlier lines and every
  // row of the whole frame once, in order, the cursor on a new line below.
  std::uint32_t seed = 12345;
  // A linear congruential generator in 32 bits, where overflow wraps by definition. The low bits
  // repeat with short periods, so 8 are shifted out; the result is from 0 to n - 1, and n must not
  // be 0.
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 500; ++round) {
    const std::size_t height = 1 + next(8);
    const std::size_t earlier = next(5);
    auto frame_of = [&](std::size_t rows, std::string_view tag) {
      Frame f;
      f.rows.clear();
      for (std::size_t k = 0; k < rows; ++k) f.rows.push_back(std::string(tag) + std::to_string(k));
      f.cursor_row = next(static_cast<std::uint32_t>(rows));
      f.cursor_col = 1 + next(4);
      return f;
    };
    const Frame before = frame_of(1 + next(14), "old");
    // About half the rounds end with the frame that was drawn. It may be taller than the window,
    // so rows cut by fit_to_height have to be written now.
    const Frame whole = next(2) == 0 ? before : frame_of(1 + next(14), "row");

    Terminal term(height);
    std::vector<std::string> want;
    for (std::size_t k = 0; k < earlier; ++k) {
      want.push_back("out" + std::to_string(k));
      term.feed(want.back() + "\r\n");
    }
    ScreenState screen;
    const Frame shown = fit_to_height(before, height);
    term.feed(render_frame(screen, shown));
    // Records the drawn frame by hand, as draw_frame does after its write; without this the final
    // frame would take the block for undrawn and not go up to its first row.
    screen = ScreenState{shown.rows, shown.rows.size(), shown.cursor_row, shown.cursor_col, 0, 0};
    term.feed(render_final_frame(screen, whole));

    want.insert(want.end(), whole.rows.begin(), whole.rows.end());
    ASSERT_EQ(term.everything(), want) << "round " << round << ", height " << height;
    ASSERT_EQ(term.col, 0u) << "round " << round;
    // on the row after the frame's last: the erased rows of a longer block lie below it
    ASSERT_EQ(term.scrollback.size() + term.row, want.size())
        << "round " << round;
  }
}

TEST(Screen, FitToHeightKeepsTheCursorInView) {
  std::vector<std::string> thirty;
  for (int k = 0; k < 30; ++k) thirty.push_back("r" + std::to_string(k));
  const std::vector<std::string> ten(thirty.begin(), thirty.begin() + 10);
  auto slice = [&](std::size_t first, std::size_t count) {
    return std::vector<std::string>(thirty.begin() + static_cast<std::ptrdiff_t>(first),
                                    thirty.begin() + static_cast<std::ptrdiff_t>(first + count));
  };
  // When the cursor lies below the first height rows, the cut ends on its row: row 29 at height 24
  // starts at 29 + 1 - 24 = 6 and shows the cursor on row 23. Otherwise the cut starts at row 0. A
  // height of 0 counts as 1.
  const struct {
    std::string_view name;
    Frame in;
    std::size_t height;
    Frame want;
  } cases[] = {
      {"cursor at the bottom", make_frame(thirty, 29, 5), 24, make_frame(slice(6, 24), 23, 5)},
      {"cursor near the top", make_frame(thirty, 3, 5), 24, make_frame(slice(0, 24), 3, 5)},
      {"cursor in the middle", make_frame(thirty, 25, 5), 24, make_frame(slice(2, 24), 23, 5)},
      {"height of one", make_frame(ten, 9, 7), 1, make_frame({"r9"}, 0, 7)},
      {"tall enough", make_frame(ten, 4, 2), 10, make_frame(ten, 4, 2)},
      {"height of zero shows the cursor's row", make_frame(ten, 4, 2), 0, make_frame({"r4"}, 0, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_to_height(c.in, c.height), c.want) << c.name;
}

// wide characters are told by the locale, as in the editor
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

ScreenState drawn_at(std::vector<std::string> rows, std::size_t row, std::size_t col, std::size_t columns,
                     std::size_t height) {
  ScreenState state;
  // Counted before the move, which may leave rows empty.
  state.rows_drawn = rows.size();
  state.rows = std::move(rows);
  state.cursor_row = row;
  state.cursor_col = col;
  state.columns = columns;
  state.height = height;
  return state;
}

TEST(Screen, RowColumnsSkipControlSequences) {
  ASSERT_TRUE(utf8_locale);
  const struct {
    std::string_view row;
    std::size_t want;
  } cases[] = {
      {"", 0},
      {"> hello", 7},
      {"\x1b[2m[Pasted 3 lines]\x1b[0m x", 18},
      {"\xe4\xb8\xad\xe6\x96\x87", 4},  // two wide characters
      {"e\xcc\x81", 1},                  // a combining accent adds none
  };
  for (const auto& c : cases) EXPECT_EQ(row_columns(c.row), c.want) << c.row;
}

TEST(Screen, RowsAboveTheCursorAfterAResize) {
  ASSERT_TRUE(utf8_locale);
  // three rows drawn at 20 columns, the cursor at column 13 of the last
  const std::vector<std::string> rows = {"> " + std::string(18, 'a'), "", std::string(15, 'c')};
  const struct {
    std::string_view name;
    std::size_t columns, height;
    bool rewraps;
    std::size_t want;
  } cases[] = {
      {"cutting terminal, narrower", 8, 24, false, 2},
      {"cutting terminal, wider", 40, 24, false, 2},
      {"re-wrapping, narrower: 20 columns make 3 rows, the empty row 1, the cursor's column 13 one more", 8, 24,
       true, 5},
      {"re-wrapping, wider: nothing joins", 40, 24, true, 2},
      {"re-wrapping, the same width, shorter", 20, 10, true, 2},
      {"the screen's top is as far as it goes", 8, 3, true, 2},
      {"one row left", 8, 1, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows_above_cursor(drawn_at(rows, 2, 13, 20, 24), c.columns, c.height, c.rewraps), c.want) << c.name;
  }
  // a cursor past the edge shows at the edge: column 20 of 20 splits once at 10
  EXPECT_EQ(rows_above_cursor(drawn_at({std::string(20, 'x')}, 0, 21, 20, 24), 10, 24, true), 1u);
  // rxvt-unicode keeps the cursor on the first piece of its own row
  EXPECT_EQ(rows_above_cursor(drawn_at(rows, 2, 13, 20, 24), 8, 24, true, false), 4u);
  EXPECT_EQ(rows_above_cursor(drawn_at({std::string(20, 'x')}, 0, 21, 20, 24), 10, 24, true, false), 0u);
  // five wide characters (10 columns) at 5 columns: two fit a row, the third starts the next
  const std::string wide = "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad";
  EXPECT_EQ(rows_above_cursor(drawn_at({wide, "x"}, 1, 2, 20, 24), 5, 24, true), 3u);
}

TEST_F(Writes, ANewSizeErasesTheBlockAndTheNextDrawStartsAfresh) {
  ScreenState screen;
  EXPECT_FALSE(follow_window_size(screen, 20, 24, Reflow{}, out())) << "the first size is no change";
  draw_frame(screen, make_frame({"> hello", "world", "again"}, 1, 3), out());
  messages();

  EXPECT_FALSE(follow_window_size(screen, 20, 24, Reflow{}, out()));
  EXPECT_TRUE(messages().empty()) << "the same size writes nothing";
  EXPECT_EQ(screen.rows_drawn, 3u);

  EXPECT_TRUE(follow_window_size(screen, 10, 4, Reflow{}, out()));
  EXPECT_EQ(messages(), std::vector<std::string>{"\r\x1b[1A\x1b[2G\x1b[J\r\x1b[K"});
  EXPECT_EQ(screen.rows_drawn, 0u);
  EXPECT_EQ(screen.columns, 10u);
  EXPECT_EQ(screen.height, 4u);

  // another size before a frame is drawn: nothing is left to erase
  EXPECT_TRUE(follow_window_size(screen, 12, 5, Reflow{}, out()));
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(follow_window_size(screen, 12, 5, Reflow{}, out()));

  // only the new frame's rows are walked: nothing scrolls on a shorter screen
  draw_frame(screen, make_frame({"> hello", "world"}, 1, 3), out());
  EXPECT_EQ(messages(), std::vector<std::string>{"\r> hello\x1b[K\n\rworld\x1b[K\r\x1b[1A\x1b[1B\x1b[3G"});
}

// Where the terminal draws synchronized updates, a frame and what comes
// before it are one update in one write; leaving the block is no frame.
TEST_F(Writes, SynchronizedFramesAreOneUpdateInOneWrite) {
  use_synchronized_output(true);
  ScreenState screen;
  screen.columns = 20;
  screen.height = 24;
  draw_frame(screen, make_frame({"> hi"}, 0, 5), out(), "text\r\n");
  draw_final_frame(screen, make_frame({"> hi"}, 0, 5), out());
  leave_frame(screen, out());
  use_synchronized_output(false);
  draw_frame(screen, make_frame({"> hi"}, 0, 5), out());
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "\x1b[?2026htext\r\n\r> hi\x1b[K\r\x1b[5G\x1b[?2026l",
                            "\x1b[?2026h\r\x1b[999G\r\n\x1b[?2026l",
                            "\r\n",
                            "\r> hi\x1b[K\r\x1b[5G",
                        }));
}

TEST(ResizeSettle, AFrameWaitsUntilANewSizeHasHeldStill) {
  using namespace std::chrono_literals;
  const ResizeSettle::Clock::time_point t0{};
  const ScreenState none;
  ScreenState drawn;
  drawn.columns = 60;
  drawn.height = 14;
  const struct {
    std::string_view name;
    const ScreenState& screen;
    std::size_t columns, height;
    std::chrono::milliseconds at;
    bool ready, pending;
  } steps[] = {
      {"nothing drawn for a size yet: at once", none, 40, 10, 0ms, true, false},
      {"the size drawn for: at once", drawn, 60, 14, 0ms, true, false},
      {"a new size waits", drawn, 40, 10, 0ms, false, true},
      {"still waiting", drawn, 40, 10, 299ms, false, true},
      {"another one starts the wait again", drawn, 41, 10, 250ms, false, true},
      // the rows may have been cut meanwhile: the size drawn for waits as well
      {"back to the size drawn for", drawn, 60, 14, 260ms, false, true},
      {"not yet", drawn, 60, 14, 559ms, false, true},
      {"held still long enough", drawn, 60, 14, 560ms, true, true},
  };
  ResizeSettle settle;
  for (const auto& step : steps) {
    EXPECT_EQ(settle.ready(step.screen, step.columns, step.height, t0 + step.at), step.ready) << step.name;
    EXPECT_EQ(settle.pending(), step.pending) << step.name;
  }
  EXPECT_TRUE(settle.take_change()) << "the frame is drawn afresh";
  EXPECT_FALSE(settle.take_change());
  EXPECT_TRUE(settle.ready(drawn, 60, 14, t0 + 561ms));
}

TEST(ResizeSettle, TheSizeIsLookedAtOftenWhileANewOneSettles) {
  ScreenState drawn;
  drawn.columns = 60;
  drawn.height = 14;
  ResizeSettle settle;
  EXPECT_EQ(settle.wait_ms(60000), 60000);
  EXPECT_EQ(settle.wait_ms(-1), -1);
  settle.ready(drawn, 40, 10, ResizeSettle::Clock::time_point{});
  EXPECT_EQ(settle.wait_ms(60000), 10);
  EXPECT_EQ(settle.wait_ms(-1), 10);
  EXPECT_EQ(settle.wait_ms(3), 3);
}

TEST(Screen, ClearBlockBytes) {
  EXPECT_EQ(render_erase_frame(0), "\r\x1b[2G\x1b[J\r\x1b[K");
  EXPECT_EQ(render_erase_frame(12), "\r\x1b[12A\x1b[2G\x1b[J\r\x1b[K");
  // deleted, the rows take the marks GNU screen keeps of its own wrapping with them
  EXPECT_EQ(render_erase_frame(0, true), "\r\x1b[999M");
  EXPECT_EQ(render_erase_frame(12, true), "\r\x1b[12A\x1b[999M");
}

void expect_write_error(const std::runtime_error& error, const char* reason) {
  EXPECT_EQ(std::string(error.what()), std::string("write: ") + reason);
}

TEST(Screen, FailedDrawRaisesWriteAndKeepsTheState) {
  // the test wants EPIPE back rather than being killed by the signal
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);

  ScreenState screen;
  screen.rows = {"> a", "b"};
  screen.rows_drawn = 2;
  screen.cursor_row = 1;
  const ScreenState before = screen;
  try {
    draw_frame(screen, make_frame({"> changed"}, 0, 3), fds[1]);
    ADD_FAILURE() << "draw_frame did not fail";
  } catch (const std::runtime_error& error) {
    expect_write_error(error, std::strerror(EPIPE));
  }
  // Nothing reached the screen, so the state must still describe the old rows; had it taken the
  // new ones, the next draw would leave them out as unchanged.
  EXPECT_EQ(screen.rows, before.rows);
  EXPECT_EQ(screen.rows_drawn, before.rows_drawn);
  EXPECT_EQ(screen.cursor_row, before.cursor_row);

  try {
    leave_frame(screen, fds[1]);
    ADD_FAILURE() << "leave_frame did not fail";
  } catch (const std::runtime_error& error) {
    expect_write_error(error, std::strerror(EPIPE));
  }
  EXPECT_EQ(screen.rows, before.rows);
  EXPECT_EQ(screen.rows_drawn, before.rows_drawn);
  close(fds[1]);
}

TEST(Screen, DrawOnAClosedDescriptorRaisesWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  ScreenState screen;
  try {
    draw_frame(screen, make_frame({"> a"}, 0, 4), fds[1]);
    ADD_FAILURE() << "draw_frame did not fail";
  } catch (const std::runtime_error& error) {
    expect_write_error(error, std::strerror(EBADF));
  }
  // The state was empty before, and a failed first draw must leave it so.
  EXPECT_TRUE(screen.rows.empty());
  EXPECT_EQ(screen.rows_drawn, 0u);
}

}  // namespace
}  // namespace input

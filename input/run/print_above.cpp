#include "input/run/print_above.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "input/terminal/draw.h"
#include "input/terminal/io.h"
#include "platform/posix.h"

namespace input {

namespace {

// One queue per process, as there is one run at a time.
struct Shared {
  std::mutex mutex;
  bool active = false;  // a run takes what is queued
  const Waker* waker = nullptr;
  std::string queued;
  // What was written as it is since the last line feed (or the last run's
  // end); known: the line began at the start of a row.
  std::string open_line;
  bool line_known = true;
};

Shared& shared() {
  // never destroyed: a thread may print while the process exits
  static Shared* const instance = new Shared;
  return *instance;
}

void queue_locked(Shared& s, std::string_view text) {
  // one wake per batch: the run takes all that is queued at once
  const bool wake = s.queued.empty() && !text.empty();
  s.queued += text;
  if (wake && s.waker != nullptr) s.waker->wake();
}

// an unfinished line this long is no longer kept to be continued
constexpr std::size_t max_open_line = 1 << 20;

void note_written(Shared& s, std::string_view text) {
  const std::size_t feed = text.rfind('\n');
  if (feed != std::string_view::npos) {
    s.open_line.assign(text.substr(feed + 1));
    s.line_known = true;
  } else if (s.line_known) {
    s.open_line += text;
  }
  if (s.open_line.size() > max_open_line) {
    s.open_line.clear();
    s.line_known = false;
  }
}

// What a run leaves goes in one write. On the way out of a run that ran out
// of memory it goes piece by piece instead, and the line it leaves open is
// no longer known.
void write_left(Shared& s, int fd, std::span<const std::string_view> pieces) noexcept {
  std::string joined;
  try {
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    joined.reserve(size);
    for (const std::string_view piece : pieces) joined += piece;
  } catch (const std::bad_alloc&) {
    for (const std::string_view piece : pieces) {
      if (!platform::write_all(fd, piece)) break;
    }
    s.line_known = false;
    return;
  }
  if (!platform::write_all(fd, joined)) return;
  try {
    note_written(s, joined);
  } catch (const std::bad_alloc&) {
    s.open_line.clear();
    s.line_known = false;
  }
}

}  // namespace

bool queue_above(std::string_view text) {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  if (!s.active) return false;
  queue_locked(s, text);
  return true;
}

int print_above(std::string_view text, int fd) {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  if (s.active) {
    queue_locked(s, text);
    return 0;
  }
  // under the lock: a run starting meanwhile draws below all of it
  if (!platform::write_all(fd, text)) return errno;
  note_written(s, text);
  return 0;
}

PrintedAbove::PrintedAbove(const Waker& waker, int out) : out_(out) {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  s.active = true;
  s.waker = &waker;
  // An unfinished line written before the run: the block starts below it,
  // and when the whole line is known the run continues it.
  start_below_ = !s.open_line.empty();
  if (s.line_known) adopted_ = std::move(s.open_line);
  s.open_line.clear();
}

PrintedAbove::~PrintedAbove() {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  // a live part of no columns (a colour for the text to come) was never written
  const std::string_view live = printed_.live_rows == 0 ? std::string_view(printed_.live) : std::string_view();
  const std::string_view pieces[] = {live, printed_.held, s.queued};
  s.active = false;
  s.waker = nullptr;
  // the run left the cursor at the start of a line
  s.open_line.clear();
  s.line_known = true;
  write_left(s, out_, pieces);
  s.queued.clear();
}

void PrintedAbove::follow_window_size(ScreenState& screen, std::size_t columns, std::size_t height, const Reflow& reflow,
                                      bool moved) {
  if (screen.columns == 0) {
    leave_live(printed_);
    return;
  }
  const bool changed = moved || screen.columns != columns || screen.height != height;
  if (!changed || screen.rows_drawn == 0 || printed_.live_rows == 0) return;
  const std::size_t above =
      take_off_live_part(printed_, screen, columns, height, reflow.rewraps, reflow.cursor_follows);
  write_or_fail(out_, render_erase_frame(above, reflow.delete_lines));
  screen = ScreenState{};
  screen.columns = columns;
  screen.height = height;
}

bool PrintedAbove::pending() const {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  return !s.queued.empty();
}

std::ptrdiff_t PrintedAbove::draw(ScreenState& screen, const Frame& frame) {
  std::string text;
  {
    Shared& s = shared();
    const std::lock_guard lock(s.mutex);
    text.swap(s.queued);
  }
  std::string before;
  std::ptrdiff_t down = 0;
  ScreenState at = screen;
  if (std::exchange(start_below_, false) && screen.rows_drawn == 0) {
    before = "\r\n";
    down = 1;
    if (!adopted_.empty()) {
      // The line is on the screen already: kept as the live part, above an
      // empty block row where the cursor now is.
      take_printed(printed_, adopted_, screen);
      at.rows = {std::string()};
      at.rows_drawn = 1;
      at.cursor_row = 0;
    }
  }
  adopted_.clear();
  const PrintedBytes printed = take_printed(printed_, text, at);
  before += printed.bytes;
  down += printed.rows_down;
  if (!printed.block_kept) {
    // the frame afresh below the text
    const std::size_t columns = screen.columns;
    const std::size_t height = screen.height;
    screen = ScreenState{};
    screen.columns = columns;
    screen.height = height;
  }
  keep_within(printed_, frame.rows.size(), screen.height, screen.columns);
  draw_frame(screen, frame, out_, before);
  return down;
}

}  // namespace input

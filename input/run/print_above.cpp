#include "input/run/print_above.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "input/terminal/draw.h"
#include "input/terminal/terminal.h"
#include "platform/posix.h"

namespace input {

namespace {

// One queue per process, as there is one run at a time.
struct Shared {
  std::mutex mutex;
  bool active = false;  // a run takes what is queued
  const Waker* waker = nullptr;
  std::string queued;
  bool line_open = false;  // the last text written as it is ended within a line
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

void note_written(Shared& s, std::string_view text) {
  if (!text.empty()) s.line_open = text.back() != '\n';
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
  start_below_ = std::exchange(s.line_open, false);
  // text queued before the run's wait watches the waker is drawn with its first frame
}

PrintedAbove::~PrintedAbove() {
  Shared& s = shared();
  const std::lock_guard lock(s.mutex);
  // a live part of no columns (a colour for the text to come) was never written
  std::string rest = printed_.live_rows == 0 ? std::move(printed_.live) : std::string();
  rest += printed_.held;
  rest += s.queued;
  s.queued.clear();
  s.active = false;
  s.waker = nullptr;
  s.line_open = false;  // the run left the cursor at the start of a line
  if (platform::write_all(out_, rest)) note_written(s, rest);
}

void PrintedAbove::follow_window_size(ScreenState& screen, std::size_t columns, std::size_t height, bool rewraps) {
  if (screen.columns == 0) {
    leave_live(printed_);
    return;
  }
  const bool changed = screen.columns != columns || screen.height != height;
  if (!changed || screen.rows_drawn == 0 || printed_.live_rows == 0) return;
  write_all(render_clear_block(rows_above_cursor(printed_, screen, columns, height, rewraps)), out_);
  screen = ScreenState{};
  screen.columns = columns;
  screen.height = height;
}

void PrintedAbove::draw(ScreenState& screen, const Frame& frame) {
  std::string text;
  {
    Shared& s = shared();
    const std::lock_guard lock(s.mutex);
    text.swap(s.queued);
  }
  std::string before;
  if (std::exchange(start_below_, false) && screen.rows_drawn == 0) before = "\r\n";
  const PrintedBytes printed = take_printed(printed_, text, screen);
  before += printed.bytes;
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
}

}  // namespace input

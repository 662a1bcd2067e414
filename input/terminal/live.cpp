#include "input/terminal/live.h"

#include <algorithm>
#include <chrono>

#include "input/terminal/io.h"
#include "input/terminal/job_control.h"

namespace input {

namespace {

bool window_changed(const ScreenState& screen, int out) {
  if (screen.columns == 0) return false;  // nothing drawn for a size yet
  // a terminal gone meanwhile is no new size: the next read reports it
  const std::optional<TerminalSize> now = query_terminal_size(out);
  return now && (now->columns != screen.columns || now->rows != screen.height);
}

void hand_over(RawModeGuard& raw, KeyboardMode& keyboard, int out) {
  keyboard.step_out();
  write_or_fail(out, bracketed_paste_off);
  raw.release();
}

}  // namespace

WaitEnd wait_watching(const KeyWait& wait_for_key, int out, int limit_ms, const ScreenState& screen,
                      const WindowSignal& window, const RawModeGuard& raw) {
  using std::chrono::steady_clock;
  const auto start = steady_clock::now();
  for (;;) {
    int slice = watch_interval_ms;
    long long left = 0;
    if (limit_ms >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start);
      left = std::max<long long>(limit_ms - spent.count(), 0);
      slice = static_cast<int>(std::min<long long>(left, slice));
    }
    const WaitEnd end = wait_for_key(slice);
    // Before a key is read: a key read in the shell's cooked mode would be
    // a line, echoed.
    if (raw.lost() || window.pending() || window_changed(screen, out)) return WaitEnd::Changed;
    if (end != WaitEnd::TimedOut) return end;
    if (limit_ms >= 0 && left <= slice) return WaitEnd::TimedOut;
  }
}

void step_out(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out) {
  leave_frame(screen, out);
  hand_over(raw, keyboard, out);
}

void step_aside(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out, const Reflow& reflow) {
  const TerminalSize size = read_terminal_size(out);
  erase_frame(screen, size.columns, size.rows, reflow, out);
  hand_over(raw, keyboard, out);
}

void step_back(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out) {
  raw.take_back();
  write_or_fail(out, bracketed_paste_on);
  keyboard.switch_on();
  screen = ScreenState{};
}

bool suspend_run(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out) {
  if (!can_suspend()) return false;
  step_out(screen, raw, keyboard, out);
  suspend_process_group();
  step_back(screen, raw, keyboard, out);
  return true;
}

bool take_back_if_lost(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out) {
  if (!raw.lost()) return false;
  // The shell's lines stand where the cursor was left: the old block is
  // theirs now, the frame starts on a new line below them.
  step_back(screen, raw, keyboard, out);
  return true;
}

}  // namespace input

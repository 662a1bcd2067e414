// What happens to the terminal while a run waits for keys: the window
// changes size, the process is stopped and continued, the run hands the
// terminal to someone else for a while.
#pragma once

#include <functional>

#include "input/terminal/draw.h"
#include "input/terminal/io.h"
#include "input/terminal/keyboard.h"
#include "input/terminal/terminal.h"
#include "input/terminal/window_signal.h"

namespace input {

// how often a wait looks at the window size and the terminal mode
inline constexpr int watch_interval_ms = 100;

// Waits up to limit_ms (a negative limit: no limit) with wait_for_key,
// called with slices of at most watch_interval_ms (its errors, a hang-up for
// one, pass through): what it gave, or Changed, looked at after each slice
// before all else: a redraw is due before any key is read.
using KeyWait = std::function<WaitEnd(int timeout_ms)>;
WaitEnd wait_watching(const KeyWait& wait_for_key, int out, int limit_ms, const ScreenState& screen,
                      const WindowSignal& window, const RawModeGuard& raw);

// Hands the terminal over: the block is left as an ending leaves it, the
// keyboard and bracketed paste are off and the saved attributes are back.
void step_out(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out);
// The same with the block taken off instead (erase_frame at the window's
// size now): the cursor waits on its first row, where the next draw starts
// once the other program is done, so the block comes back in place.
void step_aside(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out, const Reflow& reflow);
// Takes it back: raw mode, bracketed paste and the keyboard again; the next
// draw draws the whole frame afresh from where the cursor is.
void step_back(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out);

// Ctrl+Z: steps out, stops the process group, steps back once continued;
// does nothing where a stop could not be resumed. True when it stopped.
bool suspend_run(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out);
// Called before each draw: when the process was stopped and continued from
// outside and a shell put the terminal into its own mode meanwhile, takes
// the terminal back so that the next draw starts afresh below the shell's
// lines. True when it did.
bool take_back_if_lost(ScreenState& screen, RawModeGuard& raw, KeyboardMode& keyboard, int out);

}  // namespace input

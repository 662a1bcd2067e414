// What the environment says about the terminal the process runs in.
#pragma once

namespace input {

// Whether the terminal re-wraps its lines when the window gets narrower,
// told by what it puts into the environment; unknown ones are taken not to.
// lookup returns a variable's value or nullptr.
bool terminal_rewraps(const char* (*lookup)(const char*));
bool terminal_rewraps();  // from this process's environment

}  // namespace input

#include "input/terminal/terminal_kind.h"

#include <cstdlib>
#include <string_view>

namespace input {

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

}  // namespace input

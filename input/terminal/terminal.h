// The terminal's modes for one run (raw mode, bracketed paste) and its
// window size.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace input {

// Raw mode for one editing run; the destructor restores what was saved.
struct RawModeGuard {
  termios saved{};
  termios raw{};  // as the terminal reported it once set
  bool active = false;
  int fd = 0;

  explicit RawModeGuard(int terminal_fd);  // throws on failure
  ~RawModeGuard();
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

  // the saved attributes back while someone else has the terminal
  void release();
  // raw mode again ("tcsetattr(raw)" errors raise)
  void take_back();
  // true when the terminal is no longer in raw mode: a shell set its own
  // while the process was stopped
  bool lost() const;
};

// the attributes raw mode applies, made from the saved ones
termios make_raw(const termios& saved);

// The terminal's bracketed paste mode for one editing run: a paste then
// arrives between ESC [ 200 ~ and ESC [ 201 ~ instead of as typed keys.
// Switched on by the constructor ("write" errors raise), off by the
// destructor (errors ignored). Terminals that lack the mode ignore both.
struct BracketedPasteMode {
  int fd = 1;

  explicit BracketedPasteMode(int output_fd);
  ~BracketedPasteMode();
  BracketedPasteMode(const BracketedPasteMode&) = delete;
  BracketedPasteMode& operator=(const BracketedPasteMode&) = delete;
};
inline constexpr std::string_view bracketed_paste_on = "\x1b[?2004h";
inline constexpr std::string_view bracketed_paste_off = "\x1b[?2004l";

struct TerminalSize {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
};
// window size of fd (descriptor 1 in the editor), 24x80 when unknown; the
// columns as reported, down to 1 (rows laid out wider than the window would
// be wrapped again by the terminal)
TerminalSize read_terminal_size(int fd);
// the same, or nothing when fd's size cannot be asked (not a terminal, or gone)
std::optional<TerminalSize> query_terminal_size(int fd);

}  // namespace input

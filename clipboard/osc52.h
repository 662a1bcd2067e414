// Writing the clipboard through the terminal: OSC 52, which the terminal
// (or tmux, or screen, in between) turns into a copy on the user's own
// machine, over SSH too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard {

// Several terminals drop a longer sequence: a text whose base64 is longer is not sent.
inline constexpr std::size_t osc52_limit = 100000;

// standard base64 with padding
std::string base64(std::string_view bytes);
std::size_t base64_size(std::size_t bytes);

// "\x1b]52;c;<base64>\a"; for GNU screen, which passes a DCS string on as
// it is but cuts long ones, in pieces of at most 76 bytes, each
// "\x1bP<piece>\x1b\\"
std::string osc52_sequence(std::string_view text, bool through_screen);

// the terminal to write to: the controlling terminal, else standard output
// where it is a terminal; -1 when there is none. The caller closes it
// unless it is 1.
int open_terminal();

}  // namespace clipboard

// The system clipboard, through the clipboard tool installed on the machine.
#pragma once

#include <string>
#include <string_view>

namespace clipboard {

// The lines an operation writes on standard error, named at the call:
// set_text(text, {.debug = true}).
struct Reports {
  bool warn_tty = false;  // that the text went to or came from the tmux buffer
  bool debug = false;     // which tool served, or that the operation failed
};

// true when the chosen tool stored the text (exit status 0) and, for the X
// tools, the text can be read back, so that a read right after gets it
bool set_text(std::string_view text, Reports reports = {});
// the clipboard's text, one trailing line feed removed; "" when nothing could be read
std::string get_text(Reports reports = {});

}  // namespace clipboard

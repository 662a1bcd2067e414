// The system clipboard, through the clipboard tool installed on the machine.
#pragma once

#include <string>
#include <string_view>

namespace clipboard {

// true when the chosen tool stored the text (exit status 0)
bool set_text(std::string_view text, bool warn_tty, bool debug);
// the clipboard's text, one trailing line feed removed; "" when nothing could be read
std::string get_text(bool warn_tty, bool debug);

}  // namespace clipboard

// Editing the whole text in the user's own editor (Ctrl+G, Ctrl+X Ctrl+E).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/document/document.h"

namespace input {

// $VISUAL, else $EDITOR (each when set and not empty), else the first of
// editor, vi, nano for which on_path says yes; none when nothing is found
std::optional<std::string> choose_editor(const char* visual, const char* editor,
                                         const std::function<bool(std::string_view)>& on_path);

// what the file holds: the text and one line feed, as editors save a file
std::string file_content(std::string_view text);
// the text back from the file: one trailing LF or CR LF dropped, what is
// not UTF-8 made U+FFFD
std::string text_from_file(std::string content);

// Opens the text in the editor the environment names and waits for it.
// step_out runs before the editor starts, come_back after it ended (also
// when it failed to start). Success: the text is the file's, the cursor at
// its end, the collapsed pastes kept when the file is unchanged; true. No
// editor, one that cannot start or exits non-zero, a file that cannot be
// written or read: nothing changes; false. The file is removed in every case.
bool edit_in_external_editor(Document& doc, int input_fd, int output_fd,
                             const std::function<void()>& step_out, const std::function<void()>& come_back);

}  // namespace input

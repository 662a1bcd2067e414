// One editing run: raw mode, redraws, keys, and the endings.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "input/edit_buffer.h"

namespace input {

enum class EditorMode : int { Input = 0, Edit = 1, AutoReturn = 2 };

struct EditorResult {
  std::optional<std::string> text;
  bool interrupted = false;
  bool timed_out = false;
};

using OptionSet = std::set<std::string, std::less<>>;

// Runs the editor on the controlling terminal (descriptors 0 and 1). Terminal
// and system-call failures raise std::runtime_error; the terminal is restored
// on every way out.
EditorResult run_editor(std::string_view prompt, EditBuffer buffer, EditorMode mode, const OptionSet& options,
                        bool enter_newline, int timeout_ms);

}  // namespace input

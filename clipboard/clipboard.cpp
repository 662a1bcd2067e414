#include "clipboard/clipboard.h"

#include "clipboard/backend.h"
#include "clipboard/runner.h"

namespace clipboard {

namespace {

struct ToolUse {
  const char* const* command;  // null when the family has no tool
  std::string_view report;
};

constexpr const char* termux_set[] = {"termux-clipboard-set", nullptr};
constexpr const char* wl_copy[] = {"wl-copy", nullptr};
constexpr const char* xclip_in[] = {"xclip", "-selection", "clipboard", nullptr};
constexpr const char* xsel_in[] = {"xsel", "--clipboard", "--input", nullptr};
constexpr const char* pbcopy[] = {"pbcopy", nullptr};
constexpr const char* tmux_load[] = {"tmux", "load-buffer", "-", nullptr};

constexpr const char* termux_get[] = {"termux-clipboard-get", nullptr};
constexpr const char* wl_paste[] = {"wl-paste", nullptr};
constexpr const char* xclip_out[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
constexpr const char* xsel_out[] = {"xsel", "--clipboard", "--output", nullptr};
constexpr const char* pbpaste[] = {"pbpaste", nullptr};
constexpr const char* tmux_show[] = {"tmux", "show-buffer", nullptr};

ToolUse writer(Backend backend) {
  switch (backend) {
    case Backend::Termux: return {termux_set, "clipboard: termux-clipboard-set"};
    case Backend::Wayland: return {wl_copy, "clipboard: wl-copy"};
    case Backend::Xclip: return {xclip_in, "clipboard: xclip"};
    case Backend::Xsel: return {xsel_in, "clipboard: xsel"};
    case Backend::MacOS: return {pbcopy, "clipboard: pbcopy"};
    case Backend::Tmux: return {tmux_load, "clipboard: tmux load-buffer"};
    default: return {nullptr, {}};
  }
}

ToolUse reader(Backend backend) {
  switch (backend) {
    case Backend::Termux: return {termux_get, "clipboard: termux-clipboard-get"};
    case Backend::Wayland: return {wl_paste, "clipboard: wl-paste"};
    case Backend::Xclip: return {xclip_out, "clipboard: xclip"};
    case Backend::Xsel: return {xsel_out, "clipboard: xsel"};
    case Backend::MacOS: return {pbpaste, "clipboard: pbpaste"};
    case Backend::Tmux: return {tmux_show, "clipboard: tmux show-buffer"};
    default: return {nullptr, {}};
  }
}

}  // namespace

bool set_text(std::string_view text, bool warn_tty, bool debug) {
  const Backend backend = detect_backends().write_backend;
  const ToolUse tool = writer(backend);
  if (tool.command == nullptr || run_with_input(tool.command, text) != 0) {
    if (debug) report("clipboard: set failed");
    return false;
  }
  if (debug) report(tool.report);
  // The text lives in tmux, not in a system clipboard: say so.
  if (backend == Backend::Tmux && warn_tty) report("clipboard: set via tmux buffer");
  return true;
}

std::string get_text(bool warn_tty, bool debug) {
  const Backend backend = detect_backends().read_backend;
  const ToolUse tool = reader(backend);
  std::string text = tool.command == nullptr ? std::string() : command_output(tool.command);
  // Emptiness is judged before the line feed goes: a lone "\n" is a success.
  if (text.empty()) {
    if (debug) report("clipboard: get failed");
    return text;
  }
  if (debug) report(tool.report);
  if (backend == Backend::Tmux && warn_tty) report("clipboard: read via tmux buffer");
  if (text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace clipboard

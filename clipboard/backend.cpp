/*
 * Picks one clipboard tool family for writing and one for reading by running the same ordered
 * search twice with different tool names. The search takes its facts as arguments, and a once-only
 * wrapper feeds it the real platform record and tool lookup.
 */
#include "clipboard/backend.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/posix.h"

namespace clipboard {

namespace {

// An unset or empty TMUX counts as outside tmux, and the tool is then not looked up.
bool inside_tmux_with_tool() {
  const char* tmux = std::getenv("TMUX");
  return tmux != nullptr && tmux[0] != '\0' && platform::command_exists("tmux");
}

}  // namespace

Backends choose_backends(const std::function<bool(std::string_view)>& exists, bool is_termux,
                         platform::OSType os, bool tmux_available) {
  const bool macos = os == platform::OSType::MacOS;
  // The two directions can end in different families: with wl-copy and xclip present but no
  // wl-paste, writes get Wayland and reads get Xclip.
  const auto pick = [&](const char* termux, const char* wayland, const char* macos_tool) {
    if (is_termux && exists(termux)) return Backend::Termux;
    if (exists(wayland)) return Backend::Wayland;
    if (exists("xclip")) return Backend::Xclip;
    if (exists("xsel")) return Backend::Xsel;
    // Comes after the X tools, so an installed xclip wins over pbcopy on macOS too.
    if (macos && exists(macos_tool)) return Backend::MacOS;
    if (tmux_available) return Backend::Tmux;
    return Backend::None;
  };
  Backends chosen;
  chosen.write_backend = pick("termux-clipboard-set", "wl-copy", "pbcopy");
  chosen.read_backend = pick("termux-clipboard-get", "wl-paste", "pbpaste");
  return chosen;
}

const Backends& detect_backends() {
  static std::once_flag once;
  static Backends chosen;
  // Threads racing on the first call wait here until chosen is filled; if the lambda throws, the
  // next call tries again.
  std::call_once(once, [] {
    const platform::PlatformInfo& info = platform::detect_once();
    // Looked at before either order, even when another family wins.
    const bool tmux = inside_tmux_with_tool();
    chosen = choose_backends(platform::command_exists, info.is_termux, info.os, tmux);
  });
  return chosen;
}

std::string_view to_string(Backend backend) noexcept {
  switch (backend) {
    case Backend::None: return "none";
    case Backend::Termux: return "termux";
    case Backend::Wayland: return "wayland";
    case Backend::Xclip: return "xclip";
    case Backend::Xsel: return "xsel";
    case Backend::MacOS: return "macos";
    case Backend::Tmux: return "tmux";
  }
  // Reached only by a value outside the enumerators, such as a cast 1.
  return "unknown";
}

}  // namespace clipboard

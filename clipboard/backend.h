// Which clipboard tool family writes and which reads, chosen once per process.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace clipboard {

enum class Backend : std::int32_t {
  None = 0,
  Termux = 2,
  Wayland = 3,
  Xclip = 4,
  Xsel = 5,
  MacOS = 6,
  Tmux = 7,
};

struct Backends {
  Backend write_backend = Backend::None;
  Backend read_backend = Backend::None;
};

// the choice itself: the first family of each order whose tool exists;
// later names of an order are not asked about
Backends choose_backends(const std::function<bool(std::string_view)>& exists, bool is_termux,
                         platform::OSType os, bool tmux_available);

// the process-wide choice, made by the first call from the platform record,
// PATH and TMUX; later calls return it unchanged
const Backends& detect_backends();

// "none", "termux", "wayland", "xclip", "xsel", "macos", "tmux"; "unknown" otherwise
std::string_view to_string(Backend backend) noexcept;

}  // namespace clipboard

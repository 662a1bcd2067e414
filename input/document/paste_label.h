// The one-line label shown in place of a long paste.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace input {

// printable excerpt of paste[first, first + window)
std::string sanitize_window(std::string_view paste, std::size_t first, std::size_t window);
// label of a paste of more than 120 bytes
std::string paste_label(std::string_view paste);

}  // namespace input

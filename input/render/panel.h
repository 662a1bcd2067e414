// Rows drawn below the text while a mode is open: the search line of Ctrl+R
// and the completion menu. Pure, as the layout: the run adds them to the
// frame the viewport builds.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/completion.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"

namespace input {

// the text's share of a window `height` rows tall (0: not known) with
// `below` rows under it: one row at least
std::size_t text_height(std::size_t height, std::size_t below);
// rows added under the frame's, cut to the height (0: not known)
void add_rows_below(Frame& frame, std::span<const std::string> rows, std::size_t height);

// the host's status under everything else: a row per line, its colour
// sequences kept as a prompt's are, each cut to the width
std::vector<std::string> status_rows(std::string_view status, std::size_t width);
// the placeholder, dimmed, after the cursor on its row and cut where the row
// ends; shown as text is
void add_placeholder(Frame& frame, std::string_view placeholder, std::size_t width);

// the search
// the text with [begin, end) in bold red and the cursor at begin; as it is
// where the range touches a control sequence of the text
DisplayText highlight_match(std::string_view text, std::size_t begin, std::size_t end);
// "search: " and the query, or "failing search: " when it found nothing; a
// query too long for the row shows its end
std::string search_row(std::string_view query, bool failing, std::size_t width);

// the menu
inline constexpr std::size_t menu_max_rows = 10;
// its rows in a window `height` rows tall (0: not known): the text keeps one
std::size_t menu_height(std::size_t candidates, std::size_t height);
// the first candidate shown: `top`, moved as little as keeps the selected
// one in view, and the rows full
std::size_t menu_top(std::size_t top, std::optional<std::size_t> selected, std::size_t count, std::size_t rows);
// one row per candidate from top, the selected one in reverse video and
// marked "> "; each shown as text is, within the width: one too wide shows
// its end after an ellipsis; descriptions dimmed in a column beside the
// candidates shown, cut to what the width leaves
std::vector<std::string> menu_rows(std::span<const Candidate> candidates, std::optional<std::size_t> selected,
                                   std::size_t top, std::size_t rows, std::size_t width);

}  // namespace input

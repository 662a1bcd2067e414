// The rows of a redraw that fit the terminal: the viewport picks the logical
// lines around the cursor and lays out only those, keeping between redraws
// what stays true while the text before it does not change.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/document.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"

namespace input {

// What the viewport keeps between the redraws of one run: where the rows of
// long lines begin, the colours in force every 4 KB of the text, and the
// display text while the text has collapsed pastes. Each is dropped, or
// brought up to date, once the text changes before what it depends on.
class ViewportCache {
 public:
  ViewportCache();
  ~ViewportCache();
  ViewportCache(const ViewportCache& other);
  ViewportCache& operator=(const ViewportCache& other);

  // lines at least this long keep where their rows begin; shorter ones are
  // laid out whole at every redraw
  std::size_t long_line = 4096;

  struct Kept;  // the viewport's own
  Kept& kept() { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Every change of the buffer text (the pastes with it) between two redraws
// must be noted, in the order they are made.
// the text may have changed from this offset on
void note_edit(ViewportCache& cache, std::size_t text_offset);
// `removed` bytes at `at` were replaced by `inserted` ones (and the pastes
// after them moved with them), nothing else: the rows of a long line past
// the change can be found again without laying them out
void note_edit(ViewportCache& cache, std::size_t at, std::size_t removed, std::size_t inserted);

// What a key did to the document (`doc` as it left it): the changes it
// recorded, with their extents when the collapsed pastes only moved with the
// text (`pastes_before` are those before the key); otherwise from where each
// begins, from the first collapsed paste added, dropped or changed, wherever it
// stands, and from the cursor the key found or left.
void note_key(ViewportCache& cache, std::span<const TextChange> changes, const Document& doc,
              const CollapsedPastes& pastes_before, std::size_t cursor_before);

// the same frame, byte for byte, as fit_to_height(build_frame(prompt,
// display text, display cursor, width), height) over
// build_display_text(text, cursor, pastes); its cost follows the rows that
// can reach the screen, once the lines before them are known
Frame build_visible_frame(ViewportCache& cache, std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height);
// the same with nothing kept from earlier redraws
Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height);

}  // namespace input

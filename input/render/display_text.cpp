#include "input/render/display_text.h"

#include <algorithm>

namespace input {

namespace {

// Collapsed pastes out of order, overlapping or past the text's end are not shown;
// the length test is written so that a huge length cannot wrap around.
bool shown(const CollapsedPaste& r, std::size_t pos, std::size_t size) {
  return r.start <= size && r.start >= pos && r.length <= size - r.start;
}

// The display text up to a buffer offset: the collapsed pastes shown that
// end at or before it (and start before it) are passed; `index` is the first
// one not passed, `pos` the buffer offset after the last one, `out` the display
// offset there.
struct DisplayWalk {
  std::size_t index = 0;
  std::size_t pos = 0;
  std::size_t out = 0;
  bool inside = false;  // pastes[index] holds the offset strictly inside
};

DisplayWalk walk_to(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  const std::size_t size = text.size();
  offset = std::min(offset, size);
  DisplayWalk w;
  for (; w.index < pastes.size(); ++w.index) {
    const CollapsedPaste& r = pastes[w.index];
    if (!shown(r, w.pos, size)) continue;
    if (r.start >= offset) break;
    if (r.end() > offset) {
      w.inside = true;
      break;
    }
    w.out += (r.start - w.pos) + r.label.size();
    w.pos = r.end();
  }
  return w;
}

}  // namespace

std::size_t display_change_start(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  const DisplayWalk w = walk_to(text, pastes, offset);
  return w.out + ((w.inside ? pastes[w.index].start : std::min(offset, text.size())) - w.pos);
}

std::size_t display_change_end(std::string_view text, const CollapsedPastes& pastes, std::size_t offset) {
  // A collapsed paste at the offset may have stood on either side of the change (an
  // insertion moves it, a deletion leaves it): it counts as changed.
  const std::size_t size = text.size();
  offset = std::min(offset, size);
  std::size_t pos = 0;
  std::size_t out = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!shown(r, pos, size)) continue;
    if (r.start > offset) break;
    out += (r.start - pos) + r.label.size();
    pos = r.end();
  }
  return out + (offset > pos ? offset - pos : 0);
}

void update_display_text(std::string& display, std::string_view text, const CollapsedPastes& pastes,
                         std::size_t offset) {
  const std::size_t size = text.size();
  const DisplayWalk w = walk_to(text, pastes, offset);
  // the text is copied from here, the collapsed paste that holds the offset with it
  std::size_t copied = w.inside ? pastes[w.index].start : std::min(offset, size);
  display.resize(w.out + (copied - w.pos));
  std::size_t pos = w.pos;
  for (std::size_t k = w.index; k < pastes.size(); ++k) {
    const CollapsedPaste& r = pastes[k];
    if (!shown(r, pos, size)) continue;
    display.append(text.substr(copied, r.start - copied));
    display.append(r.label);
    pos = r.end();
    copied = pos;
  }
  display.append(text.substr(copied));
}

std::size_t display_cursor(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  std::size_t out = 0;
  for (const CollapsedPaste& r : pastes) {
    if (!shown(r, pos, size)) continue;
    if (pos <= cursor && cursor < r.start) return out + (cursor - pos);
    // a cursor inside or at the end of the range shows after the label
    if (r.start <= cursor && cursor <= r.end()) {
      return out + (r.start - pos) + (cursor == r.start ? 0 : r.label.size());
    }
    out += (r.start - pos) + r.label.size();
    pos = r.end();
  }
  // past the text: at the display text's end
  return out + (std::min(cursor, size) - pos);
}

DisplayText build_display_text(std::string_view text, std::size_t cursor, const CollapsedPastes& pastes) {
  DisplayText out;
  out.text.reserve(text.size());
  update_display_text(out.text, text, pastes, 0);
  out.cursor = display_cursor(text, cursor, pastes);
  return out;
}

}  // namespace input

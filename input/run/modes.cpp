#include "input/run/modes.h"

#include <algorithm>

#include "input/render/panel.h"

namespace input {

namespace {

// keys no mode takes as a choice: an unknown key, and the terminal's answers
bool is_ignored(Key key) {
  return key == Key::Unrecognized || key == Key::KeyboardFlagsReply || key == Key::DeviceAttributesReply;
}

}  // namespace

ModeEnd SearchMode::on_key(const KeyEvent& event) {
  if (is_ignored(event.key)) return ModeEnd::Stay;
  switch (event.key) {
    case Key::Text:
      search_type(search_, entries_, event.text);
      return ModeEnd::Stay;
    case Key::Backspace:
      search_widen(search_, entries_);
      return ModeEnd::Stay;
    case Key::CtrlR:
      search_step_older(search_, entries_);
      return ModeEnd::Stay;
    case Key::CtrlS:
      search_step_newer(search_, entries_);
      return ModeEnd::Stay;
    case Key::Enter:
      return ModeEnd::Accept;  // a second Enter submits
    case Key::Escape:
    case Key::CtrlG:
      return ModeEnd::Cancel;
    case Key::CtrlC:
      return ModeEnd::CancelAndPass;
    case Key::CtrlZ:
      return ModeEnd::Pass;
    default:
      return ModeEnd::AcceptAndPass;
  }
}

Frame SearchMode::frame(ViewportCache& cache, std::string_view prompt, const Document& doc, std::size_t width,
                        std::size_t height) const {
  const std::size_t rows = text_height(height, 1);
  Frame frame;
  if (const auto& hit = search_.hit) {
    // an entry is no text of the run's: laid out afresh, the cache left to the text
    const std::string_view entry = entries_[hit->entry];
    const CollapsedPastes& pastes = entry_pastes(pastes_, hit->entry);
    const auto inside = std::find_if(pastes.begin(), pastes.end(), [&](const CollapsedPaste& p) {
      return overlaps(p, hit->match.begin, std::max(hit->match.end, hit->match.begin + 1));
    });
    if (inside != pastes.end()) {
      // a match in a collapsed paste: the label stands for it, unmarked
      frame = build_visible_frame(prompt, entry, inside->start, pastes, width, rows);
    } else {
      const DisplayText shown = highlight_match(entry, hit->match.begin, hit->match.end);
      // the marks went in at the match: the pastes after it move by their size
      CollapsedPastes moved = pastes;
      for (CollapsedPaste& p : moved) {
        if (p.start >= hit->match.end) p.start += shown.text.size() - entry.size();
      }
      frame = build_visible_frame(prompt, shown.text, shown.cursor, moved, width, rows);
    }
  } else {
    frame = build_visible_frame(cache, prompt, doc.text, doc.cursor, doc.pastes, width, rows);
  }
  const std::string row = search_row(search_.query, search_.failing, width);
  add_rows_below(frame, std::span(&row, 1), height);
  return frame;
}

ModeEnd MenuMode::on_key(const KeyEvent& event, Document& doc) {
  if (is_ignored(event.key)) return ModeEnd::Stay;
  switch (event.key) {
    case Key::Tab:
    case Key::Down:
      menu_next(menu_, doc);
      return ModeEnd::Stay;
    case Key::ShiftTab:
    case Key::Up:
      menu_previous(menu_, doc);
      return ModeEnd::Stay;
    case Key::Enter:
      return ModeEnd::Accept;  // a second Enter submits
    case Key::Escape:
    case Key::CtrlG:
      menu_cancel(menu_, doc);
      return ModeEnd::Cancel;
    case Key::CtrlZ:
      return ModeEnd::Pass;
    default:
      // typing goes on after the candidate; the next Tab asks again
      return ModeEnd::AcceptAndPass;
  }
}

Frame MenuMode::frame(ViewportCache& cache, std::string_view prompt, const Document& doc, std::size_t width,
                      std::size_t height) {
  const std::size_t rows = menu_height(menu_.candidates.size(), height);
  Frame frame =
      build_visible_frame(cache, prompt, doc.text, doc.cursor, doc.pastes, width, text_height(height, rows));
  menu_.top = menu_top(menu_.top, menu_.selected, menu_.candidates.size(), rows);
  add_rows_below(frame, menu_rows(menu_.candidates, menu_.selected, menu_.top, rows, width), height);
  return frame;
}

}  // namespace input

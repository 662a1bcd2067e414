#include "input/run/modes.h"

#include "input/render/panel.h"

namespace input {

namespace {

// A key the mode does not bind: what becomes of it follows from what it does
// while editing. Nothing a person chose leaves the mode as it is.
ModeEnd unbound(const Bindings& bindings, Key key, ModeEnd otherwise) {
  const std::optional<Action> editing = bindings.find(Keymap::Editing, key);
  if (!editing) return otherwise;
  switch (*editing) {
    case Action::Ignore:
      return ModeEnd::Stay;
    case Action::Suspend:
      return ModeEnd::Pass;
    default:
      return otherwise;
  }
}

}  // namespace

ModeEnd SearchMode::on_key(const KeyEvent& event) {
  const std::optional<Action> action = bindings_->find(Keymap::Search, event.key);
  if (!action) {
    // an interrupt leaves the text as it was: the entry shown is dropped
    const bool interrupt = bindings_->find(Keymap::Editing, event.key) == Action::Interrupt;
    return unbound(*bindings_, event.key, interrupt ? ModeEnd::CancelAndPass : ModeEnd::AcceptAndPass);
  }
  switch (*action) {
    case Action::SearchNarrow:
      search_type(search_, entries_, event.text);
      return ModeEnd::Stay;
    case Action::SearchWiden:
      search_widen(search_, entries_);
      return ModeEnd::Stay;
    case Action::SearchOlder:
      search_step_older(search_, entries_);
      return ModeEnd::Stay;
    case Action::SearchNewer:
      search_step_newer(search_, entries_);
      return ModeEnd::Stay;
    case Action::Accept:
      return ModeEnd::Accept;
    case Action::Cancel:
      return ModeEnd::Cancel;
    default:
      return ModeEnd::Stay;
  }
}

Frame SearchMode::frame(ViewportCache& cache, std::string_view prompt, const Document& doc, std::size_t width,
                        std::size_t height) const {
  const std::size_t rows = text_height(height, 1);
  Frame frame;
  if (const auto& hit = search_.hit) {
    // an entry is no text of the run's: laid out afresh, the cache left to the text
    const DisplayText shown = highlight_match(entries_[hit->entry], hit->match.begin, hit->match.end);
    frame = build_visible_frame(prompt, shown.text, shown.cursor, {}, width, rows);
  } else {
    frame = build_visible_frame(cache, prompt, doc.text, doc.cursor, doc.pastes, width, rows);
  }
  const std::string row = search_row(search_.query, search_.failing, width);
  add_rows_below(frame, std::span(&row, 1), height);
  return frame;
}

ModeEnd MenuMode::on_key(const KeyEvent& event, Document& doc) {
  const std::optional<Action> action = bindings_->find(Keymap::Menu, event.key);
  // typing goes on after the candidate; the next Tab asks again
  if (!action) return unbound(*bindings_, event.key, ModeEnd::AcceptAndPass);
  switch (*action) {
    case Action::MenuNext:
      menu_next(menu_, doc);
      return ModeEnd::Stay;
    case Action::MenuPrevious:
      menu_previous(menu_, doc);
      return ModeEnd::Stay;
    case Action::Accept:
      return ModeEnd::Accept;
    case Action::Cancel:
      menu_cancel(menu_, doc);
      return ModeEnd::Cancel;
    default:
      return ModeEnd::Stay;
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

#include "input/run/modes.h"

#include <algorithm>

#include "input/render/panel.h"
#include "input/run/session.h"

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

ModeEnd SearchMode::on_key(const KeyEvent& event, Session& session) {
  const ModeEnd end = on_key(event);
  if (end == ModeEnd::Accept || end == ModeEnd::AcceptAndPass) {
    // one undo step, as a history step is
    if (accept_search(search_, session.doc(), session.history())) session.commit({.seen = Seen::Whole}, {});
  }
  return end;
}

std::vector<std::string> SearchMode::rows(std::size_t width, std::size_t /*height*/) {
  return {search_row(search_.query, search_.failing, width)};
}

std::optional<ShownText> SearchMode::shown() const {
  const auto& hit = search_.hit;
  if (!hit) return std::nullopt;
  const std::string_view entry = entries_[hit->entry];
  const CollapsedPastes& pastes = entry_pastes(pastes_, hit->entry);
  const auto inside = std::find_if(pastes.begin(), pastes.end(), [&](const CollapsedPaste& p) {
    return overlaps(p, hit->match.begin, std::max(hit->match.end, hit->match.begin + 1));
  });
  // a match in a collapsed paste: the label stands for it, unmarked
  if (inside != pastes.end()) return ShownText{std::string(entry), inside->start, pastes};
  DisplayText shown = highlight_match(entry, hit->match.begin, hit->match.end);
  // the marks went in at the match: the pastes after it move by their size
  CollapsedPastes moved = pastes;
  for (CollapsedPaste& p : moved) {
    if (p.start >= hit->match.end) p.start += shown.text.size() - entry.size();
  }
  return ShownText{std::move(shown.text), shown.cursor, std::move(moved)};
}

ModeEnd MenuMode::on_key(const KeyEvent& event, Document& doc) {
  const std::optional<Action> action = bindings_->find(Keymap::Menu, event.key);
  if (while_typing()) {
    const Action editing = bindings_->editing(event.key);
    // Tab puts one candidate in and is done, as it is with no menu open
    if (editing == Action::Complete && menu_.candidates.size() == 1) {
      menu_next(menu_, doc);
      return ModeEnd::Accept;
    }
    if (action == Action::Accept) return ModeEnd::AcceptAndPass;
    if (!action && (editing == Action::InsertText || editing == Action::DeleteBefore)) return ModeEnd::Pass;
  }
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

ModeEnd MenuMode::on_key(const KeyEvent& event, Session& session) {
  const Before before = session.before(false);
  const ModeEnd end = on_key(event, session.doc());
  // a completion is one undo step, from the Tab that opened the menu to the key that closes it
  const bool closes = end != ModeEnd::Stay && end != ModeEnd::Pass;
  session.commit({.seen = Seen::Changes, .close_step = closes}, before);
  return end;
}

std::vector<std::string> MenuMode::rows(std::size_t width, std::size_t height) {
  const std::size_t rows = menu_height(menu_.candidates.size(), height);
  menu_.top = menu_top(menu_.top, menu_.selected, menu_.candidates.size(), rows);
  return menu_rows(menu_.candidates, menu_.selected, menu_.top, rows, width);
}

ModeEnd EditingMode::on_key(const KeyEvent& event, Session& session) {
  session.act(session.bindings().editing(event.key), event);
  return ModeEnd::Stay;
}

ModeEnd CtrlXMode::on_key(const KeyEvent& event, Session& session) {
  const std::optional<Action> action = session.bindings().find(Keymap::CtrlX, event.key);
  if (!action) return ModeEnd::CancelAndPass;
  session.act(*action, event);
  return ModeEnd::Accept;
}

ModeEnd CompletionWaitMode::on_key(const KeyEvent& event, Session& session) {
  const Bindings& bindings = session.bindings();
  const bool cancel = bindings.find(Keymap::Menu, event.key) == Action::Cancel;
  const Action action = bindings.editing(event.key);
  if (!cancel && action == Action::Complete) ++tabs_;
  if (!cancel && (action == Action::Ignore || action == Action::Complete)) return ModeEnd::Stay;
  if (!cancel && action == Action::Suspend) return ModeEnd::Pass;
  session.forget_completions();
  return cancel ? ModeEnd::Cancel : ModeEnd::CancelAndPass;
}

ModeEnd SubmitWaitMode::on_key(const KeyEvent& event, Session& session) {
  if (session.bindings().editing(event.key) == Action::Interrupt) session.end_with(Ending::Interrupt);
  return ModeEnd::Stay;
}

Frame frame_with_mode(ViewportCache& cache, std::string_view prompt, const Document& doc, Mode& mode,
                      std::size_t width, std::size_t height, const HostRows& host) {
  // the status keeps a row for the text and the mode's first
  const std::size_t room = height > 2 ? height - 2 : 0;
  const std::size_t status = height == 0 ? host.status.size() : std::min(host.status.size(), room);
  const std::size_t height_left = height == 0 ? 0 : height - status;
  const std::vector<std::string> rows = mode.rows(width, height_left);
  const std::size_t text_rows = text_height(height_left, rows.size());
  Frame frame;
  if (const std::optional<ShownText> shown = mode.shown()) {
    // no text of the session's: laid out afresh, the cache left to the text
    frame = build_visible_frame(prompt, shown->text, shown->cursor, shown->pastes, width, text_rows);
  } else {
    frame = build_visible_frame(cache, prompt, doc.text, doc.cursor, doc.pastes, width, text_rows);
    if (doc.text.empty()) add_placeholder(frame, host.placeholder, width);
  }
  add_rows_below(frame, rows, height_left);
  add_rows_below(frame, host.status.first(status), height);
  return frame;
}

}  // namespace input

// Ctrl+R's search through a history and Tab's menu over candidates, both of
// arbitrary bytes, driven by keys, at widths 1 to 120 and heights 0 (not
// known) to 40. After every key in the search: the hit is an entry and its
// match lies in it on grapheme boundaries and holds the query by the case
// rule (the query's bytes where it has an upper-case letter); a query that
// is not failing shows a hit; an accepted hit becomes the text with the cursor at the match. In the menu:
// the text is the word as typed, or the selected candidate, in its place
// with the cursor after it, as Tab, Shift+Tab, Up, Down and Esc select. In
// both: the frame has a row for its cursor, no row wider than the width, no
// more rows than the height; the menu's, drawn over the rows kept from the
// frames before it (the changes noted as the run notes them), is the frame
// drawn afresh.
//
// Input: width, height (a byte each), text NUL, cursor pick, entry count and
// entries NUL, candidate count and candidates NUL, then one byte per key (a
// typed key takes a length and its bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/document/completion.h"
#include "input/document/document.h"
#include "input/document/history.h"
#include "input/document/history_search.h"
#include "input/keys/keys.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/run/modes.h"
#include "input/text/text_units.h"

namespace {

using input::Document;
using input::Frame;
using input::Key;
using input::KeyEvent;
using input::ModeEnd;

KeyEvent next_key(fuzz::Reader& in) {
  static constexpr Key keys[] = {Key::Text,  Key::Text,     Key::Backspace, Key::CtrlR,  Key::CtrlS,
                                 Key::Enter, Key::Escape,   Key::CtrlG,     Key::CtrlC,  Key::CtrlZ,
                                 Key::Tab,   Key::ShiftTab, Key::Up,        Key::Down,   Key::Unrecognized,
                                 Key::Left,  Key::Tab,      Key::Down,      Key::CtrlR,  Key::BracketedPaste};
  KeyEvent event;
  event.key = keys[in.byte() % std::size(keys)];
  if (event.key == Key::Text || event.key == Key::BracketedPaste) event.text = in.take(1 + in.byte() % 4);
  return event;
}

void check_frame(const Frame& frame, std::size_t width, std::size_t height) {
  FUZZ_CHECK(!frame.rows.empty());
  FUZZ_CHECK(frame.cursor_row < frame.rows.size());
  FUZZ_CHECK(frame.cursor_col >= 1 && frame.cursor_col <= width + 1);
  if (height > 0) FUZZ_CHECK(frame.rows.size() <= height);
  for (const std::string& row : frame.rows) FUZZ_CHECK(input::row_columns(row) <= width);
}

// the code points of s by the case rule (a byte that is not UTF-8 as itself)
std::vector<std::uint32_t> folded(std::string_view s, bool any_case) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const input::DecodedChar c = input::decode_utf8(s, i);
    const std::uint32_t cp = c.valid ? c.code_point : 0x80000000U | static_cast<unsigned char>(s[i]);
    out.push_back(any_case && c.valid ? input::fold_case(cp) : cp);
    i += c.length;
  }
  return out;
}

bool on_boundary(std::string_view text, std::size_t pos) {
  return pos == 0 || pos == text.size() ||
         input::next_grapheme_boundary(text, input::prev_grapheme_start(text, pos)) == pos;
}

void search(const Document& start, const std::vector<std::string>& entries, std::size_t width, std::size_t height,
            fuzz::Reader& in) {
  input::ViewportCache cache;
  input::EntryList list;
  for (const std::string& entry : entries) list.push_back(entry);
  std::optional<input::SearchMode> mode;
  mode.emplace(list);
  for (int keys = 0; keys < 64 && !in.empty(); ++keys) {
    const ModeEnd end = mode->on_key(next_key(in));
    const input::HistorySearch& s = mode->search();
    if (s.hit) {
      FUZZ_CHECK(s.hit->entry < entries.size());
      const std::string& entry = entries[s.hit->entry];
      const input::TextMatch m = s.hit->match;
      FUZZ_CHECK(m.begin <= m.end && m.end <= entry.size());
      FUZZ_CHECK(on_boundary(entry, m.begin) && on_boundary(entry, m.end));
      if (!s.failing && !s.query.empty()) {
        const bool any_case = input::matches_any_case(s.query);
        FUZZ_CHECK(folded(entry.substr(m.begin, m.end - m.begin), any_case) == folded(s.query, any_case));
      }
    }
    // a query that is not failing found what is shown
    if (!s.query.empty() && !s.failing) FUZZ_CHECK(s.hit.has_value());
    check_frame(input::frame_with_mode(cache, "> ", start, *mode, width, height), width, height);
    if (end == ModeEnd::Stay || end == ModeEnd::Pass) continue;
    if ((end == ModeEnd::Accept || end == ModeEnd::AcceptAndPass) && s.hit) {
      Document doc = start;
      input::History history = input::make_history(list);
      FUZZ_CHECK(input::accept_search(s, doc, history));
      FUZZ_CHECK(doc.text == entries[s.hit->entry]);
      FUZZ_CHECK(doc.cursor == s.hit->match.begin);
    }
    mode.emplace(list);
  }
}

void menu(const Document& start, input::Candidates candidates, std::size_t width, std::size_t height,
          fuzz::Reader& in) {
  input::tidy_candidates(candidates);
  if (candidates.size() < 2) return;
  input::ViewportCache cache;
  Document doc = start;
  const std::size_t word = input::completion_word_start(doc, doc.cursor);
  FUZZ_CHECK(word <= doc.cursor);
  const std::string typed = doc.text.substr(word, doc.cursor - word);
  const std::string before = doc.text.substr(0, word);
  const std::string after = doc.text.substr(doc.cursor);
  std::optional<input::MenuMode> mode;
  mode.emplace(input::open_menu(doc, word, candidates));
  std::optional<std::size_t> selected;
  const std::size_t n = candidates.size();
  for (int keys = 0; keys < 64 && !in.empty(); ++keys) {
    const KeyEvent event = next_key(in);
    const input::CollapsedPastes pastes_before = doc.pastes;
    const std::size_t cursor_before = doc.cursor;
    const ModeEnd end = mode->on_key(event, doc);
    // the run's books: what the key changed, noted for the kept rows
    input::note_key(cache, input::take_changes(doc), doc, pastes_before, cursor_before);
    switch (event.key) {
      case Key::Tab:
      case Key::Down: selected = selected ? (*selected + 1) % n : 0; break;
      case Key::ShiftTab:
      case Key::Up: selected = selected ? (*selected + n - 1) % n : n - 1; break;
      case Key::Escape:
      case Key::CtrlG: selected.reset(); break;
      default: break;
    }
    const std::string& shown = selected ? candidates[*selected].text : typed;
    FUZZ_CHECK(doc.text == before + shown + after);
    FUZZ_CHECK(doc.cursor == word + shown.size());
    if (end == ModeEnd::Stay || end == ModeEnd::Pass) {
      const Frame frame = input::frame_with_mode(cache, "> ", doc, *mode, width, height);
      check_frame(frame, width, height);
      input::ViewportCache fresh;
      FUZZ_CHECK(input::frame_with_mode(fresh, "> ", doc, *mode, width, height) == frame);
      continue;
    }
    return;  // what the run does next is editing's
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t width = 1 + in.byte() % 120;
  const std::size_t height = in.byte() % 41;
  Document doc;
  doc.text = in.until('\0');
  const std::size_t pick = in.byte() % (doc.text.size() + 1);
  doc.cursor = input::prev_grapheme_start(doc.text, std::min(pick + 1, doc.text.size()));
  if (pick == doc.text.size()) doc.cursor = doc.text.size();
  std::vector<std::string> entries(in.byte() % 8);
  for (std::string& e : entries) e = in.until('\0');
  input::Candidates candidates(in.byte() % 12);
  for (input::Candidate& c : candidates) c.text = in.until('\0');
  // some with descriptions beside them
  for (input::Candidate& c : candidates) {
    if (!c.text.empty() && c.text.back() == 'd') c.description = c.text;
  }
  fuzz::Reader keys = in;
  search(doc, entries, width, height, keys);
  menu(doc, candidates, width, height, in);
  return 0;
}

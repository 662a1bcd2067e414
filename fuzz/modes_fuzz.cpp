// An editing session over arbitrary bytes with a history and a completer
// over a word list (some words with descriptions), both of arbitrary bytes,
// driven by keys that open Ctrl+R's search and Tab's menu, at widths 1 to
// 120 and heights 0 (not known) to 40. After every key in the search: the
// hit is an entry and its match lies in it on grapheme boundaries and holds
// the query by the case rule (the query's bytes where it has an upper-case
// letter); a query that is not failing shows a hit; an accepted hit becomes
// the text with the cursor at the match, a cancelled search leaves the text
// as it was. In the menu: the text is the word as typed, or the selected
// candidate, in its place with the cursor after it, as Tab, Shift+Tab, Up,
// Down and Esc select. After every key: the session's frame has a row for
// its cursor, no row wider than the width, no more rows than the height,
// and, drawn over the rows its viewport kept from the frames before it, is
// the frame drawn afresh. A key that ends the session closes its modes; the
// next keys go to a new one over the starting text.
//
// Input: width, height (a byte each), text NUL, cursor pick, entry count and
// entries NUL, word count and words NUL, then one byte per key (a typed key
// takes a length and its bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
#include "input/run/bindings.h"
#include "input/run/editor.h"
#include "input/run/modes.h"
#include "input/run/session.h"
#include "input/text/text_units.h"

namespace {

using input::Document;
using input::Frame;
using input::Key;
using input::KeyEvent;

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

// The run's part: a clipboard read (a typed "/clip") fails at once; there
// is no terminal to suspend or edit in.
struct Host : input::SessionHost {
  struct FailedRead : input::ClipboardRead {
    bool done() const override { return true; }
    std::optional<std::string> take() override { return std::nullopt; }
  };
  std::unique_ptr<input::ClipboardRead> start_clipboard_read() override { return std::make_unique<FailedRead>(); }
  bool suspend() override { return false; }
  void edit_externally(Document&) override {}
};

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

void check_search(const input::HistorySearch& s, const std::vector<std::string>& entries) {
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
}

// The open menu as the test follows it: the text around the word, the word
// as typed, the candidates and which one the keys selected.
struct MenuState {
  std::string before;
  std::string typed;
  std::string after;
  input::Candidates candidates;
  std::optional<std::size_t> selected;

  void select(Key key) {
    const std::size_t n = candidates.size();
    switch (key) {
      case Key::Tab:
      case Key::Down: selected = selected ? (*selected + 1) % n : 0; break;
      case Key::ShiftTab:
      case Key::Up: selected = selected ? (*selected + n - 1) % n : n - 1; break;
      case Key::Escape:
      case Key::CtrlG: selected.reset(); break;
      default: break;
    }
  }
  void check(const Document& doc) const {
    const std::string& shown = selected ? candidates[*selected].text : typed;
    FUZZ_CHECK(doc.text == before + shown + after);
    FUZZ_CHECK(doc.cursor == before.size() + shown.size());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t width = 1 + in.byte() % 120;
  const std::size_t height = in.byte() % 41;
  Document start;
  start.text = in.until('\0');
  const std::size_t pick = in.byte() % (start.text.size() + 1);
  start.cursor = input::prev_grapheme_start(start.text, std::min(pick + 1, start.text.size()));
  if (pick == start.text.size()) start.cursor = start.text.size();
  std::vector<std::string> entries(in.byte() % 8);
  for (std::string& e : entries) e = in.until('\0');
  input::Candidates words(in.byte() % 12);
  for (input::Candidate& w : words) w.text = in.until('\0');
  // some with descriptions beside them
  for (input::Candidate& w : words) {
    if (!w.text.empty() && w.text.back() == 'd') w.description = w.text;
  }

  input::EditorOptions options;
  for (const std::string& entry : entries) options.history.push_back(entry);
  options.completions = input::word_list_completer(words);
  Host host;
  std::optional<input::Session> session;
  session.emplace(start, options, host);

  std::optional<input::HistorySearch> search;  // as the last key left it
  std::optional<MenuState> menu;
  for (int keys = 0; keys < 256 && !in.empty(); ++keys) {
    const KeyEvent event = next_key(in);
    const Document before = session->document();
    const std::string& text_before = before.text;
    const input::KeyOutcome outcome = session->on_key(event);
    // the run's look at a read before it draws
    if (session->reading()) session->take_read();
    const Document& doc = session->document();

    auto* searching = dynamic_cast<input::SearchMode*>(&session->top_mode());
    // the text and cursor the key acts on in editing: a search it closes puts its hit in first
    Document seen = before;
    if (search && search->hit) seen = Document{entries[search->hit->entry], search->hit->match.begin};
    if (searching != nullptr) {
      check_search(searching->search(), entries);
    } else if (search) {
      // closed by this key
      const std::optional<input::Action> bound = session->bindings().find(input::Keymap::Search, event.key);
      if (bound == input::Action::Accept && search->hit) {
        FUZZ_CHECK(doc.text == entries[search->hit->entry]);
        FUZZ_CHECK(doc.cursor == search->hit->match.begin);
      } else if (bound == input::Action::Accept || bound == input::Action::Cancel) {
        FUZZ_CHECK(doc.text == text_before);
      }
    }
    search.reset();
    if (searching != nullptr) search = searching->search();

    const bool in_menu = dynamic_cast<input::MenuMode*>(&session->top_mode()) != nullptr;
    if (menu) {
      menu->select(event.key);
      // the menu's own keys, and a suspend it stays open through
      const std::optional<input::Action> bound = session->bindings().find(input::Keymap::Menu, event.key);
      if (in_menu || bound) menu->check(doc);
      if (!in_menu) menu.reset();
    } else if (in_menu) {
      // Opened by this Tab: the word as it was, or the longer head all the
      // candidates share.
      FUZZ_CHECK(event.key == Key::Tab);
      const std::size_t word = input::completion_word_start(seen, seen.cursor);
      FUZZ_CHECK(word <= seen.cursor && word <= doc.cursor);
      menu.emplace();
      menu->before = seen.text.substr(0, word);
      menu->typed = doc.text.substr(word, doc.cursor - word);
      menu->after = seen.text.substr(seen.cursor);
      menu->check(doc);
      menu->candidates = options.completions(seen.text, seen.cursor);
      input::tidy_candidates(menu->candidates);
      FUZZ_CHECK(menu->candidates.size() >= 2);
      const std::string typed_before = seen.text.substr(word, seen.cursor - word);
      FUZZ_CHECK(menu->typed.starts_with(typed_before));
      if (menu->typed != typed_before) {
        for (const input::Candidate& c : menu->candidates) FUZZ_CHECK(c.text.starts_with(menu->typed));
      }
    }

    if (outcome.ending != input::Ending::None) {
      // the run closes the modes and draws the text without their rows
      session->close_modes();
      const Frame frame = session->frame("> ", width, height);
      check_frame(frame, width, height);
      FUZZ_CHECK(!session->frame_had_rows());
      session.emplace(start, options, host);
      search.reset();
      menu.reset();
      continue;
    }
    const Frame frame = session->frame("> ", width, height);
    check_frame(frame, width, height);
    input::ViewportCache fresh;
    FUZZ_CHECK(input::frame_with_mode(fresh, "> ", session->document(), session->top_mode(), width, height) ==
               frame);
  }
  return 0;
}

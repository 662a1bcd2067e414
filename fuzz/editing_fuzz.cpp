// Sequences of editing keys over arbitrary bytes with collapsed pastes, the
// keys going through the actions the editor's table binds them to, and clipboard fetches
// that start, land or fail in between, and bracketed pastes. After every
// key: the cursor is within the text and never strictly inside a collapsed
// paste; the collapsed pastes are sorted, disjoint, non-empty and inside the
// text; each landed one still covers the bytes its label was made from; at
// most one is loading, and its placeholder is "[...]" or "/clip"; moves change
// neither the text nor the collapsed pastes; the changes the document recorded
// lead from the text before the key to the text after it and back; the frame
// drawn from what the viewport keeps, the key's changes noted as the editor
// notes them, is the whole frame cut to the height.
//
// Input: text NUL, collapsed paste count and pairs (gap, length), cursor pick,
// then one byte per key (a typed key, a landing or a failure take more bytes).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "input/document/document.h"
#include "input/document/editing.h"
#include "input/document/paste.h"
#include "input/document/paste_label.h"
#include "input/keys/keys.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/run/bindings.h"
#include "input/text/text_units.h"

namespace {

using input::CollapsedPaste;
using input::CollapsedPastes;
using input::Document;
using input::Key;

constexpr std::string_view placeholder = "[...]";
using input::clip_command;

// the document's part of what the key does, as the editor's table binds it
bool apply_editing_key(Document& doc, const input::KeyEvent& event) {
  return input::apply_edit(input::default_table().editing(event.key), doc, event);
}

// The keys after Text whose actions only edit or move, in the
// order of the input's key bytes 1 to 17.
struct EditingKey {
  Key key;
  bool moves_only;
};
constexpr EditingKey editing_keys[] = {
    {Key::CtrlN, false},      {Key::AltEnter, false},  {Key::Home, true},       {Key::End, true},
    {Key::Left, true},        {Key::Right, true},      {Key::CtrlLeft, true},   {Key::CtrlRight, true},
    {Key::Up, true},          {Key::Down, true},       {Key::CtrlUp, true},     {Key::CtrlDown, true},
    {Key::Backspace, false},  {Key::Delete, false},    {Key::CtrlW, false},     {Key::CtrlDelete, false},
    {Key::CtrlU, false},      {Key::CtrlK, false},
};
constexpr unsigned paste_key = std::size(editing_keys) + 1;

// The clipboard read of the editor, without its thread: the fuzzer decides
// when the text is ready; the steps over the document are the run's own.
struct Fetch {
  bool active = false;
};

void start_fetch(Document& doc, Fetch& fetch, std::size_t start) {
  fetch.active = input::start_clipboard_read(doc, start, placeholder.size());
}

// the run's look at a read that is not ready: a deleted placeholder drops it
void check_pending(const Document& doc, Fetch& fetch) {
  if (!input::clipboard_read_wanted(doc)) fetch.active = false;
}

// the read ends with its text (none: it failed), noted as the run notes it
void finish(Document& doc, Fetch& fetch, std::optional<std::string> text, input::ViewportCache& viewport) {
  if (input::clipboard_read_wanted(doc)) {
    input::note_edit(viewport, input::finish_clipboard_read(doc, std::move(text)).at);
  }
  fetch = Fetch{};
}

// a clipboard text: short, or repeated past the collapse threshold
std::string clipboard_text(fuzz::Reader& in) {
  const std::uint8_t shape = in.byte();
  std::string piece(in.take(shape % 32));
  if ((shape & 0x80) == 0 || piece.empty()) return piece;
  std::string text;
  while (text.size() <= input::collapse_threshold) text += piece;
  return text;
}

void check(const Document& doc) {
  FUZZ_CHECK(doc.cursor <= doc.text.size());
  std::size_t end = 0;
  int loading = 0;
  for (const CollapsedPaste& r : doc.pastes) {
    FUZZ_CHECK(r.length > 0);
    FUZZ_CHECK(r.start >= end);
    FUZZ_CHECK(r.start <= doc.text.size() && r.length <= doc.text.size() - r.start);
    end = r.end();
    FUZZ_CHECK(!(r.start < doc.cursor && doc.cursor < r.end()));
    const std::string_view bytes = std::string_view(doc.text).substr(r.start, r.length);
    if (r.loading) {
      ++loading;
      FUZZ_CHECK(r.label == input::loading_label);
      FUZZ_CHECK(bytes == placeholder || bytes == clip_command);
    } else {
      FUZZ_CHECK(r.label == input::paste_label(bytes));
    }
  }
  FUZZ_CHECK(loading <= 1);
}

// The changes a key recorded, replayed on the text before it, remove what
// stood there and give the size after it; reverted newest first, they give
// back the text before it.
void check_journal(const std::string& before, const Document& doc) {
  std::string text = before;
  for (const input::TextChange& c : doc.changes) {
    FUZZ_CHECK(c.at <= text.size() && std::string_view(text).substr(c.at, c.removed_size()) == c.removed);
    text.replace(c.at, c.removed_size(), c.inserted, '\0');  // the inserted bytes are only in the end text
  }
  FUZZ_CHECK(text.size() == doc.text.size());
  text = doc.text;
  for (auto c = doc.changes.rbegin(); c != doc.changes.rend(); ++c) {
    FUZZ_CHECK(c->at + c->inserted <= text.size());
    text.replace(c->at, c->inserted, c->removed);
  }
  FUZZ_CHECK(text == before);
}

}  // namespace

// widths as the editor sees them in a UTF-8 terminal
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  Document doc{std::string(in.until('\0')), 0};

  // landed pastes over the starting text, in order and apart
  const int count = in.byte() % 4;
  std::size_t pos = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t gap = in.byte() % 16;
    const std::size_t length = 1 + in.byte() % 64;
    if (pos + gap + length > doc.text.size()) break;
    const std::size_t start = pos + gap;
    input::add_collapsed_paste(doc, start, length,
                               input::paste_label(std::string_view(doc.text).substr(start, length)));
    pos = start + length;
  }
  doc.cursor = in.u16() % (doc.text.size() + 1);
  for (const CollapsedPaste& r : doc.pastes) {
    if (r.start < doc.cursor && doc.cursor < r.end()) doc.cursor = r.start;
  }
  check(doc);

  // The viewport as in a run, at a size and with a long-line threshold
  // taken from the text (the input's layout stays as it was); lines count
  // as long from a few bytes on.
  input::ViewportCache viewport;
  viewport.long_line = 1 + doc.text.size() % 16;
  const std::size_t width = 1 + doc.text.size() % 32;
  const std::size_t height = 1 + doc.text.size() % 7;
  auto check_frame = [&] {
    const input::DisplayText display = input::build_display_text(doc.text, doc.cursor, doc.pastes);
    const input::Frame want =
        input::fit_to_height(input::build_frame("> ", display.text, display.cursor, width), height);
    FUZZ_CHECK(input::build_visible_frame(viewport, "> ", doc.text, doc.cursor, doc.pastes, width, height) == want);
  };
  check_frame();

  Fetch fetch;
  int keys = 0;
  while (!in.empty() && ++keys <= 256) {
    input::take_changes(doc);  // the run took them after the key before
    const Document before = doc;
    // a read that lands or fails changes its loading collapsed paste: the
    // editor notes its start first
    bool noted = false;
    bool moves_only = false;
    // a pending read refuses a second one
    const bool pending = fetch.active;
    const unsigned pick = in.byte() % 24;
    if (pick == 0) {
      const input::KeyEvent typed{Key::Text, std::string(in.take(1 + in.byte() % 4))};
      FUZZ_CHECK(apply_editing_key(doc, typed));
      // the typed "/clip" starts a read, unless part of it is a paste's bytes
      if (!pending && input::clip_command_before_cursor(doc)) {
        start_fetch(doc, fetch, doc.cursor - clip_command.size());
      }
    } else if (pick < paste_key) {
      const EditingKey& key = editing_keys[pick - 1];
      FUZZ_CHECK(apply_editing_key(doc, input::KeyEvent{key.key, {}}));
      moves_only = key.moves_only;
    } else if (pick == paste_key) {
      if (!pending) {
        const std::size_t at = doc.cursor;
        input::insert_at_cursor(doc, placeholder);
        start_fetch(doc, fetch, at);
      }
    } else if (pick == paste_key + 1 || pick == paste_key + 2) {
      if (fetch.active) {
        noted = true;
        finish(doc, fetch, pick == paste_key + 1 ? std::optional(clipboard_text(in)) : std::nullopt, viewport);
      }
    } else if (pick == paste_key + 3) {
      // the terminal's paste: at the cursor, whole; a read in flight keeps its placeholder
      std::string pasted = clipboard_text(in);
      const bool placeholder_before = input::find_loading_placeholder(doc).has_value();
      FUZZ_CHECK(apply_editing_key(doc, input::KeyEvent{Key::BracketedPaste, pasted}));
      // what is not UTF-8 lands as U+FFFD
      input::replace_invalid_utf8(pasted);
      input::normalize_line_ends(pasted);
      FUZZ_CHECK(doc.text == before.text.substr(0, before.cursor) + pasted + before.text.substr(before.cursor));
      FUZZ_CHECK(doc.cursor == before.cursor + pasted.size());
      FUZZ_CHECK(input::find_loading_placeholder(doc).has_value() == placeholder_before);
    } else if (fetch.active) {
      check_pending(doc, fetch);
    }
    check(doc);
    check_journal(before.text, doc);
    if (moves_only) {
      FUZZ_CHECK(doc.text == before.text);
      FUZZ_CHECK(doc.pastes == before.pastes);
    } else if (!noted) {
      input::note_key(viewport, doc.changes, doc, before.pastes, before.cursor);
    }
    check_frame();
  }
  return 0;
}

// Sequences of editing keys over arbitrary bytes with collapsed pastes, fed
// to the editor's own session, and clipboard reads that start, land or fail
// in between, and bracketed pastes. After every key: the cursor is within the text and never strictly inside a collapsed
// paste; the collapsed pastes are sorted, disjoint, non-empty and inside the
// text; each landed one still covers the bytes its label was made from; at
// most one is loading, and its placeholder is "[...]" or "/clip"; moves change
// neither the text nor the collapsed pastes; the changes the document recorded
// lead from the text before the key to the text after it and back; the frame
// the session draws from what its viewport keeps is the whole frame cut to
// the height.
//
// Input: text NUL, collapsed paste count and pairs (gap, length), cursor pick,
// then one byte per key (a typed key, a landing or a failure take more bytes).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "input/document/document.h"
#include "input/document/paste.h"
#include "input/document/paste_label.h"
#include "input/keys/keys.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/run/editor.h"
#include "input/run/session.h"
#include "input/text/text_units.h"

namespace {

using input::CollapsedPaste;
using input::CollapsedPastes;
using input::Document;
using input::Key;

constexpr std::string_view placeholder = "[...]";
using input::clip_command;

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

// The run's part, played by the fuzzer: the clipboard read lands or fails
// when the input says; there is no terminal to suspend or edit in.
struct Host : input::SessionHost {
  struct Read : input::ClipboardRead {
    Host& host;
    explicit Read(Host& h) : host(h) {}
    bool done() const override { return host.ready; }
    std::optional<std::string> take() override { return std::exchange(host.text, std::nullopt); }
  };
  bool ready = false;
  std::optional<std::string> text;

  std::unique_ptr<input::ClipboardRead> start_clipboard_read() override {
    ready = false;
    text.reset();
    return std::make_unique<Read>(*this);
  }
  bool suspend() override { return false; }
  void edit_externally(Document&) override {}
};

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
void check_journal(const std::string& before, const Document& doc, std::span<const input::TextChange> changes) {
  std::string text = before;
  for (const input::TextChange& c : changes) {
    FUZZ_CHECK(c.at <= text.size() && std::string_view(text).substr(c.at, c.removed_size()) == c.removed);
    text.replace(c.at, c.removed_size(), c.inserted, '\0');  // the inserted bytes are only in the end text
  }
  FUZZ_CHECK(text.size() == doc.text.size());
  text = doc.text;
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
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
  const std::size_t long_line = 1 + doc.text.size() % 16;
  const std::size_t width = 1 + doc.text.size() % 32;
  const std::size_t height = 1 + doc.text.size() % 7;
  const input::EditorOptions options;
  Host host;
  input::Session session(std::move(doc), options, host);
  session.viewport().long_line = long_line;
  const Document& shown = session.document();
  auto check_frame = [&] {
    const input::DisplayText display = input::build_display_text(shown.text, shown.cursor, shown.pastes);
    const input::Frame want =
        input::fit_to_height(input::build_frame("> ", display.text, display.cursor, width), height);
    FUZZ_CHECK(session.frame("> ", width, height) == want);
  };
  check_frame();

  int keys = 0;
  while (!in.empty() && ++keys <= 256) {
    const Document before = shown;
    bool moves_only = false;
    const unsigned pick = in.byte() % 24;
    if (pick == 0) {
      session.on_key(input::KeyEvent{Key::Text, std::string(in.take(1 + in.byte() % 4))});
    } else if (pick < paste_key) {
      const EditingKey& key = editing_keys[pick - 1];
      session.on_key(input::KeyEvent{key.key, {}});
      moves_only = key.moves_only;
    } else if (pick == paste_key) {
      session.on_key(input::KeyEvent{Key::CtrlV, {}});
    } else if (pick == paste_key + 1 || pick == paste_key + 2) {
      // the read ends with its text, or fails
      host.ready = true;
      if (pick == paste_key + 1) host.text = clipboard_text(in);
      session.take_read();
    } else if (pick == paste_key + 3) {
      // the terminal's paste: at the cursor, whole; a read in flight keeps its placeholder
      std::string pasted = clipboard_text(in);
      const bool placeholder_before = input::find_loading_placeholder(before).has_value();
      session.on_key(input::KeyEvent{Key::BracketedPaste, pasted});
      // what is not UTF-8 lands as U+FFFD
      input::replace_invalid_utf8(pasted);
      input::normalize_line_ends(pasted);
      FUZZ_CHECK(shown.text == before.text.substr(0, before.cursor) + pasted + before.text.substr(before.cursor));
      FUZZ_CHECK(shown.cursor == before.cursor + pasted.size());
      FUZZ_CHECK(input::find_loading_placeholder(shown).has_value() == placeholder_before);
    } else {
      // the run's look at a read that is not ready: a deleted placeholder drops it
      session.take_read();
    }
    check(shown);
    check_journal(before.text, shown, session.last_changes());
    if (moves_only) {
      FUZZ_CHECK(shown.text == before.text);
      FUZZ_CHECK(shown.pastes == before.pastes);
    }
    check_frame();
  }
  return 0;
}

#include "input/document/paste.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "input/document/paste_label.h"
#include "input/text/text_units.h"

namespace input {

void normalize_line_ends(std::string& text) {
  // most texts have no CR: nothing to rewrite
  const std::size_t first = text.find('\r');
  if (first == std::string::npos) return;
  std::size_t out = first;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      // the LF of a CR LF pair is swallowed by the CR's LF
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

namespace {

void replace_with_paste(Document& doc, std::size_t start, std::size_t length, std::string pasted) {
  // a clipboard or a terminal in another encoding: the text stays UTF-8
  replace_invalid_utf8(pasted);
  normalize_line_ends(pasted);

  // the text may have shrunk under the placeholder since it was recorded
  const std::size_t size = doc.text.size();
  std::size_t s = start;
  std::size_t n = length;
  if (s > size) {
    s = size;
    n = 0;
  } else if (n > size - s) {
    n = size - s;
  }
  const std::size_t e = s + n;
  const std::size_t p = pasted.size();

  replace_bytes(doc, s, n, pasted);

  if (doc.cursor >= s) {
    doc.cursor = doc.cursor <= e ? s + p : doc.cursor - n + p;
  }

  // Where a byte offset lands once [s, e) holds the paste. A collapsed paste
  // starting at s goes after the paste; one ending at s stays before it.
  auto moved_start = [&](std::size_t at) { return at < s ? at : at < e ? s + p : at - n + p; };
  auto moved_end = [&](std::size_t at) { return at <= s ? at : at < e ? s + p : at - n + p; };
  for (std::size_t i = doc.pastes.size(); i-- > 0;) {
    CollapsedPaste& r = doc.pastes[i];
    const std::size_t new_start = moved_start(r.start);
    const std::size_t new_end = r.length == 0 ? new_start : moved_end(r.end());
    if (new_end <= new_start && r.length != 0) {
      // it stood wholly on the replaced bytes, which are gone
      remove_collapsed_paste(doc, i);
      continue;
    }
    r.start = new_start;
    r.length = new_end - new_start;
  }

  // a paste that went inside a collapsed paste (grown over it) gets no label
  // of its own: collapsed pastes must stay disjoint
  if (p > collapse_threshold && !first_overlap(doc, s, s + p)) add_collapsed_paste(doc, s, p, paste_label(pasted));
}

}  // namespace

bool mark_placeholder(Document& doc, std::size_t start, std::size_t length) {
  if (first_overlap(doc, start, start + length)) return false;
  const auto at = std::find_if(doc.pastes.begin(), doc.pastes.end(),
                               [&](const CollapsedPaste& r) { return r.start >= start; });
  doc.pastes.insert(at, loading_paste(start, length));
  return true;
}

void land_paste(Document& doc, std::size_t start, std::size_t length, std::string pasted) {
  if (auto loading = find_loading_placeholder(doc)) remove_collapsed_paste(doc, *loading);
  replace_with_paste(doc, start, length, std::move(pasted));
}

void insert_paste(Document& doc, std::string pasted) {
  replace_with_paste(doc, doc.cursor, 0, std::move(pasted));
}

bool clip_command_before_cursor(const Document& doc) {
  const std::size_t n = clip_command.size();
  if (doc.cursor < n || doc.cursor > doc.text.size()) return false;
  const std::size_t from = doc.cursor - n;
  // a word of its own: "/clip" inside a path is text
  if (from > 0 && !is_blank(doc.text[from - 1])) return false;
  return std::string_view(doc.text).substr(from, n) == clip_command && !first_overlap(doc, from, doc.cursor);
}

bool start_clipboard_read(Document& doc, std::size_t start, std::size_t length) {
  return mark_placeholder(doc, start, length);
}

bool clipboard_read_wanted(const Document& doc) { return find_loading_placeholder(doc).has_value(); }

ReadLanding finish_clipboard_read(Document& doc, std::optional<std::string> text) {
  const auto index = find_loading_placeholder(doc);
  if (!index) return {};
  const CollapsedPaste loading = doc.pastes[*index];
  if (!text) {
    remove_collapsed_paste(doc, *index);
    return {ReadEnd::Failed, loading.start};
  }
  land_paste(doc, loading.start, loading.length, std::move(*text));
  return {ReadEnd::Landed, loading.start};
}

}  // namespace input

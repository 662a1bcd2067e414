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

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// true when the bytes, shorter than the sequence their first announces, can
// still grow into a well-formed one
bool opens_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0 || bytes.size() >= length) return false;
  if (bytes.size() >= 2 && !utf8_second_byte_fits(lead, static_cast<unsigned char>(bytes[1]))) return false;
  return bytes.size() < 3 || is_continuation(static_cast<unsigned char>(bytes[2]));
}

}  // namespace

void PasteCheck::add(std::string_view piece) {
  if (dirty_ || piece.empty()) return;
  if (piece.find('\r') != std::string_view::npos) {
    dirty_ = true;
    return;
  }
  if (open_size_ > 0) {
    // the sequence the last piece cut short, completed from this one
    const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(open_[0]));
    const std::size_t taken = std::min(length - open_size_, piece.size());
    piece.copy(open_ + open_size_, taken);
    open_size_ += taken;
    piece.remove_prefix(taken);
    const std::string_view sequence(open_, open_size_);
    if (open_size_ < length) {
      dirty_ = !opens_sequence(sequence);
      return;
    }
    dirty_ = first_invalid_utf8(sequence) != std::string_view::npos;
    open_size_ = 0;
    if (dirty_) return;
  }
  const std::size_t bad = first_invalid_utf8(piece);
  if (bad == std::string_view::npos) return;
  const std::string_view rest = piece.substr(bad);
  if (!opens_sequence(rest)) {
    dirty_ = true;
    return;
  }
  open_size_ = rest.copy(open_, rest.size());
}

namespace {

// `as_label`: the pasted text is a label of the host's, one collapsed paste
// shown as itself, whatever its size
void replace_with_paste(Document& doc, std::size_t start, std::size_t length, std::string pasted, bool clean,
                        bool as_label = false) {
  // a clipboard or a terminal in another encoding: the text stays UTF-8
  if (!clean) {
    replace_invalid_utf8(pasted);
    normalize_line_ends(pasted);
  }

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

  replace_bytes_taking(doc, s, n, std::move(pasted));
  const std::string_view landed = std::string_view(doc.text).substr(s, p);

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
  if (first_overlap(doc, s, s + p)) return;
  if (as_label && p > 0) {
    add_collapsed_paste(doc, s, p, sanitize_window(landed, 0, p));
  } else if (!as_label && p > collapse_threshold) {
    add_collapsed_paste(doc, s, p, paste_label(landed));
  }
}

}  // namespace

bool mark_placeholder(Document& doc, std::size_t start, std::size_t length) {
  if (first_overlap(doc, start, start + length)) return false;
  const auto at = std::find_if(doc.pastes.begin(), doc.pastes.end(),
                               [&](const CollapsedPaste& r) { return r.start >= start; });
  doc.pastes.insert(at, loading_paste(start, length));
  return true;
}

void land_paste(Document& doc, std::size_t start, std::size_t length, std::string pasted, bool clean) {
  if (auto loading = find_loading_placeholder(doc)) remove_collapsed_paste(doc, *loading);
  replace_with_paste(doc, start, length, std::move(pasted), clean);
}

ReadLanding finish_clipboard_read_as_label(Document& doc, std::string label) {
  const auto index = find_loading_placeholder(doc);
  if (!index) return {};
  const CollapsedPaste loading = doc.pastes[*index];
  remove_collapsed_paste(doc, *index);
  replace_with_paste(doc, loading.start, loading.length, std::move(label), false, true);
  return {ReadEnd::Landed, loading.start};
}

void insert_paste(Document& doc, std::string pasted) {
  replace_with_paste(doc, doc.cursor, 0, std::move(pasted), false);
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

ReadLanding finish_clipboard_read(Document& doc, std::optional<std::string> text, bool clean) {
  const auto index = find_loading_placeholder(doc);
  if (!index) return {};
  const CollapsedPaste loading = doc.pastes[*index];
  if (!text) {
    remove_collapsed_paste(doc, *index);
    return {ReadEnd::Failed, loading.start};
  }
  land_paste(doc, loading.start, loading.length, std::move(*text), clean);
  return {ReadEnd::Landed, loading.start};
}

}  // namespace input

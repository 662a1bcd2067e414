#include "input/edit_buffer.h"

#include <algorithm>

namespace input {

bool overlaps(const CollapsedPaste& record, std::size_t a, std::size_t b) {
  return record.start < b && record.end() > a;
}

std::optional<std::size_t> first_overlap(const CollapsedPastes& pastes, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    if (overlaps(pastes[i], a, b)) return i;
  }
  return std::nullopt;
}

void insert_at_cursor(EditBuffer& buffer, std::string_view bytes, CollapsedPastes& pastes) {
  const std::size_t at = buffer.cursor;
  buffer.text.insert(at, bytes);  // throws std::out_of_range past the end
  buffer.cursor = at + bytes.size();
  for (auto& r : pastes) {
    if (r.start >= at) {
      r.start += bytes.size();
    } else if (at < r.end()) {
      r.length += bytes.size();
    }
  }
}

namespace {

const CollapsedPaste* record_holding(const CollapsedPastes& pastes, std::size_t pos) {
  for (const auto& r : pastes) {
    if (r.start <= pos && pos < r.end()) return &r;
  }
  return nullptr;
}

}  // namespace

std::size_t line_start(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  std::size_t p = std::min(pos, text.size());
  while (p > 0) {
    const std::size_t q = p - 1;
    if (const CollapsedPaste* r = record_holding(pastes, q)) {
      p = r->start;
    } else if (text[q] == '\n') {
      return p;
    } else {
      p = q;
    }
  }
  return 0;
}

std::size_t line_end(const CollapsedPastes& pastes, std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  std::size_t p = pos;
  while (p < text.size()) {
    if (const CollapsedPaste* r = record_holding(pastes, p)) {
      p = r->end();
    } else if (text[p] == '\n') {
      return p;
    } else {
      ++p;
    }
  }
  return text.size();
}

void add_collapsed_paste(CollapsedPastes& pastes, std::size_t start, std::size_t length, std::string label) {
  auto at = std::find_if(pastes.begin(), pastes.end(), [&](const CollapsedPaste& r) { return r.start >= start; });
  pastes.insert(at, CollapsedPaste{start, length, std::move(label)});
}

std::optional<std::size_t> find_loading_placeholder(const CollapsedPastes& pastes) {
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    if (pastes[i].label == loading_label) return i;
  }
  return std::nullopt;
}

void remove_collapsed_paste(CollapsedPastes& pastes, std::size_t index) {
  pastes.erase(pastes.begin() + static_cast<std::ptrdiff_t>(index));
}

void erase_range(EditBuffer& buffer, CollapsedPastes& pastes, std::size_t a, std::size_t b) {
  if (b <= a) return;
  buffer.text.erase(a, b - a);
  for (auto& r : pastes) {
    if (r.start >= b) r.start -= b - a;
  }
}

}  // namespace input

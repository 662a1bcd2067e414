#include "input/document/completion.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "input/text/text_units.h"

namespace input {

namespace {

bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// where the word standing in the text for the menu ends
std::size_t shown_end(const CompletionMenu& menu) {
  return menu.start + (menu.selected ? menu.candidates[*menu.selected].text.size() : menu.typed.size());
}

void select(CompletionMenu& menu, Document& doc, std::size_t index) {
  replace_word(doc, menu.start, shown_end(menu), menu.candidates[index].text);
  menu.selected = index;
}

}  // namespace

std::string_view word_before(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  std::size_t start = pos;
  // blanks are single bytes no UTF-8 sequence holds
  while (start > 0 && !is_blank(text[start - 1])) --start;
  return text.substr(start, pos - start);
}

std::size_t completion_word_start(const Document& doc, std::size_t pos) {
  std::size_t start = pos - word_before(doc.text, pos).size();
  for (const CollapsedPaste& r : doc.pastes) {
    if (r.start >= pos) break;
    if (r.end() > start) start = std::min(r.end(), pos);
  }
  return start;
}

Completer word_list_completer(Candidates words) {
  return [words = std::move(words)](std::string_view text, std::size_t cursor) {
    const std::string_view word = word_before(text, cursor);
    Candidates out;
    for (const Candidate& w : words) {
      if (w.text.starts_with(word)) out.push_back(w);
    }
    return out;
  };
}

void tidy_candidates(Candidates& candidates) {
  // Seen words as indices in an open table over the words where they stand:
  // nothing copied, one allocation, then the kept ones moved down.
  std::size_t slots = 16;
  while (slots < candidates.size() * 2) slots *= 2;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table(slots, none);
  const std::hash<std::string_view> hash;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string_view word = candidates[i].text;
    if (word.empty()) continue;
    std::size_t slot = hash(word) & (slots - 1);
    bool seen = false;
    // the table holds indices of kept words, which stand at [0, kept)
    while (table[slot] != none) {
      if (candidates[table[slot]].text == word) {
        seen = true;
        break;
      }
      slot = (slot + 1) & (slots - 1);
    }
    if (seen) continue;
    if (kept != i) candidates[kept] = std::move(candidates[i]);
    table[slot] = kept++;
  }
  candidates.resize(kept);
}

std::string_view common_prefix(std::span<const Candidate> candidates) {
  if (candidates.empty()) return {};
  const std::string_view first = candidates.front().text;
  std::size_t n = first.size();
  for (const Candidate& candidate : candidates.subspan(1)) {
    const std::string& c = candidate.text;
    n = static_cast<std::size_t>(std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(std::min(n, c.size())),
                                               c.begin())
                                     .first -
                                 first.begin());
  }
  // a character cut in two would be no text
  for (const Candidate& c : candidates) {
    while (n > 0 && n < c.text.size() && is_continuation(c.text[n])) --n;
  }
  return first.substr(0, n);
}

void replace_word(Document& doc, std::size_t start, std::size_t end, std::string_view word) {
  replace_bytes(doc, start, end - start, word);
  for (CollapsedPaste& r : doc.pastes) {
    if (r.start >= end) r.start = r.start - (end - start) + word.size();
  }
  doc.cursor = start + word.size();
}

CompletionStep complete_word(Document& doc, std::size_t start, std::span<const Candidate> candidates) {
  if (candidates.empty()) return CompletionStep::Nothing;
  if (candidates.size() == 1) {
    replace_word(doc, start, doc.cursor, candidates.front().text);
    return CompletionStep::Completed;
  }
  const std::string_view word = std::string_view(doc.text).substr(start, doc.cursor - start);
  const std::string_view head = common_prefix(candidates);
  if (head.size() > word.size() && head.starts_with(word)) replace_word(doc, start, doc.cursor, head);
  return CompletionStep::Menu;
}

CompletionMenu open_menu(const Document& doc, std::size_t start, Candidates candidates) {
  CompletionMenu menu;
  menu.candidates = std::move(candidates);
  menu.start = start;
  menu.typed = doc.text.substr(start, doc.cursor - start);
  return menu;
}

void menu_next(CompletionMenu& menu, Document& doc) {
  const std::size_t n = menu.candidates.size();
  select(menu, doc, menu.selected ? (*menu.selected + 1) % n : 0);
}

void menu_previous(CompletionMenu& menu, Document& doc) {
  const std::size_t n = menu.candidates.size();
  select(menu, doc, menu.selected ? (*menu.selected + n - 1) % n : n - 1);
}

void menu_cancel(CompletionMenu& menu, Document& doc) {
  replace_word(doc, menu.start, shown_end(menu), menu.typed);
  menu.selected.reset();
}

}  // namespace input

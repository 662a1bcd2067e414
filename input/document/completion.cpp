/*
 * Matches words against the one before the cursor and puts the chosen one into the document.
 * complete_word and open_menu both take the word to run from a given start to the cursor, so the
 * menu is opened after complete_word has inserted any shared head. Every edit here passes through
 * replace_word, which keeps text, collapsed pastes and cursor in step. The menu works out the
 * range it overwrites from its own start, typed word and selection, so that stretch of text must
 * stay unchanged between menu calls.
 */
#include "input/document/completion.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "input/text/text_units.h"

namespace input {

namespace {

bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// the end of the character at pos: a lead byte and its continuation bytes
std::size_t char_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < text.size() && is_continuation(text[end])) ++end;
  return end;
}

// the character c stands whole at pos
template <class Same>
bool same_char(std::string_view text, std::size_t pos, std::string_view c, Same same) {
  // A continuation byte right after the match means the text's character is longer than c: a lone
  // C3 must not match the first half of C3 A9.
  if (pos + c.size() > text.size() || (pos + c.size() < text.size() && is_continuation(text[pos + c.size()]))) {
    return false;
  }
  return std::equal(c.begin(), c.end(), text.begin() + static_cast<std::ptrdiff_t>(pos), same);
}

// where the word standing in the text for the menu ends
std::size_t shown_end(const CompletionMenu& menu) {
  return menu.start + (menu.selected ? menu.candidates[*menu.selected].text.size() : menu.typed.size());
}

// The replacement comes first because shown_end needs the old selection to know how many bytes to
// overwrite.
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
  // pos must not exceed the text's size: word_before clamps its own copy, and this subtraction
  // would then be off.
  std::size_t start = pos - word_before(doc.text, pos).size();
  for (const CollapsedPaste& r : doc.pastes) {
    if (r.start >= pos) break;
    // With a paste over [2, 7) and pos 9, a start of 0 becomes 7. When pos lies inside the paste,
    // the minimum makes the word empty.
    if (r.end() > start) start = std::min(r.end(), pos);
  }
  return start;
}

std::optional<MatchRank> match_rank(std::string_view word, std::string_view typed, CompletionMatch match) {
  if (match == CompletionMatch::Prefix) {
    if (!word.starts_with(typed)) return std::nullopt;
    return MatchRank{};
  }
  const bool fold = std::none_of(typed.begin(), typed.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const auto same = [fold](char a, char b) { return a == b || (fold && ascii_lower(a) == ascii_lower(b)); };
  const auto found = std::search(word.begin(), word.end(), typed.begin(), typed.end(), same);
  // An empty typed word matches everything with the best rank, even an empty word, where found
  // equals end. Typing "file" against "Makefile" gives kind 1, start 4.
  if (found != word.end() || typed.empty()) {
    const auto start = static_cast<std::size_t>(found - word.begin());
    return MatchRank{start == 0 || typed.empty() ? 0 : 1, 0, typed.empty() ? 0 : start};
  }
  if (match != CompletionMatch::Fuzzy) return std::nullopt;
  // the closest run of the typed characters in order, from each place the first one stands
  std::optional<MatchRank> best;
  const std::size_t first = char_end(typed, 0);
  // For "ct" in "cxxcat", start 0 gives span 6 and start 3 gives span 3, so the later, tighter run
  // wins. Taking the earliest next character each time gives the shortest run for that start.
  for (std::size_t start = 0; start + first <= word.size(); start = char_end(word, start)) {
    if (!same_char(word, start, typed.substr(0, first), same)) continue;
    std::size_t at = start + first;
    std::size_t t = first;
    while (t < typed.size() && at < word.size()) {
      const std::size_t next = char_end(typed, t);
      if (same_char(word, at, typed.substr(t, next - t), same)) {
        at += next - t;
        t = next;
      } else {
        at = char_end(word, at);
      }
    }
    if (t < typed.size()) break;  // later starts find no more
    const MatchRank rank{2, at - start, start};
    if (!best || rank < *best) best = rank;
  }
  return best;
}

Completer word_list_completer(Candidates words, CompletionMatch match) {
  return [words = std::move(words), match](std::string_view text, std::size_t cursor) {
    const std::string_view typed = word_before(text, cursor);
    Candidates out;
    if (match == CompletionMatch::Prefix) {
      for (const Candidate& w : words) {
        if (w.text.starts_with(typed)) out.push_back(w);
      }
      return out;
    }
    // The pointers refer to the list the closure owns, so candidates are copied only once, after
    // sorting.
    std::vector<std::pair<MatchRank, const Candidate*>> ranked;
    for (const Candidate& w : words) {
      if (const std::optional<MatchRank> rank = match_rank(w.text, typed, match)) ranked.emplace_back(*rank, &w);
    }
    // Only ranks are compared, and the stable sort keeps equal ones in list order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.reserve(ranked.size());
    for (const auto& [rank, w] : ranked) out.push_back(*w);
    return out;
  };
}

void tidy_candidates(Candidates& candidates) {
  // Seen words as indices in an open table over the words where they stand:
  // nothing copied, one allocation, then the kept ones moved down.
  std::size_t slots = 16;
  while (slots < candidates.size() * 2) slots *= 2;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // The slot count is a power of two, so a mask replaces the modulo, and at least twice the
  // candidates (9 give 32), so probing always meets an empty slot.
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
    // The move leaves word's view unreliable, so it is not read after this. The guard avoids
    // moving an element onto itself.
    if (kept != i) candidates[kept] = std::move(candidates[i]);
    table[slot] = kept++;
  }
  candidates.resize(kept);
}

// The result is a view into the first candidate and lives no longer than it. Bytes are compared
// first, then the cut backs up to a character's start: C3 A9 and C3 A8 share one byte, which gives
// an empty head.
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
    // Subtracting first cannot wrap, since r.start is at least end. Replacing [4, 6) with 5 bytes
    // moves a paste from 10 to 13.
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
  // Substring and fuzzy candidates may share a head that does not begin with the typed word:
  // "file" stays as typed for "Makefile" and "Makefile.am".
  if (head.size() > word.size() && head.starts_with(word)) replace_word(doc, start, doc.cursor, head);
  return CompletionStep::Menu;
}

CompletionMenu open_menu(const Document& doc, std::size_t start, Candidates candidates) {
  CompletionMenu menu;
  menu.candidates = std::move(candidates);
  menu.start = start;
  // A copy is needed because selecting a candidate overwrites these bytes, and menu_cancel puts
  // them back.
  menu.typed = doc.text.substr(start, doc.cursor - start);
  return menu;
}

// The menu must hold at least one candidate, as n is the divisor.
void menu_next(CompletionMenu& menu, Document& doc) {
  const std::size_t n = menu.candidates.size();
  select(menu, doc, menu.selected ? (*menu.selected + 1) % n : 0);
}

void menu_previous(CompletionMenu& menu, Document& doc) {
  const std::size_t n = menu.candidates.size();
  // Adding n before subtracting 1 keeps the unsigned index from wrapping: from 0 of 3 it goes to
  // 2.
  select(menu, doc, menu.selected ? (*menu.selected + n - 1) % n : n - 1);
}

void menu_cancel(CompletionMenu& menu, Document& doc) {
  // The selection is cleared only afterwards, because shown_end still measures the candidate
  // standing in the text.
  replace_word(doc, menu.start, shown_end(menu), menu.typed);
  menu.selected.reset();
}

}  // namespace input

// Tab's completion: the word before the cursor, the candidates that may
// replace it, and the menu that picks one of many.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/document/document.h"

namespace input {

// A word that may replace the word before the cursor, and what is shown
// beside it in the menu (never inserted).
struct Candidate {
  std::string text;
  std::string description;

  Candidate() = default;
  Candidate(std::string t, std::string d = {}) : text(std::move(t)), description(std::move(d)) {}
  Candidate(const char* t) : text(t) {}
  bool operator==(const Candidate&) const = default;
};
using Candidates = std::vector<Candidate>;

// The candidates for a text and its cursor (a byte offset). It may throw;
// the run ends with it.
using Completer = std::function<Candidates(std::string_view text, std::size_t cursor)>;

// the word before pos: from after the last blank (space, tab, newline)
// before it; in a document, never reaching into a collapsed paste
std::string_view word_before(std::string_view text, std::size_t pos);
std::size_t completion_word_start(const Document& doc, std::size_t pos);

// How a list's words are matched against the word before the cursor: its
// head, a part of it, or its letters in order with others between them.
// Substring and fuzzy ignore ASCII case unless the word typed has a capital.
enum class CompletionMatch { Prefix, Substring, Fuzzy };

// How well a word matches: a head before a part, a part before letters
// apart; then the earlier part, the closer letters. Lower is better.
struct MatchRank {
  int kind = 0;           // 0 the head, 1 a part, 2 letters apart
  std::size_t span = 0;   // letters apart: the bytes from the first to the last
  std::size_t start = 0;  // where the match begins
  auto operator<=>(const MatchRank&) const = default;
};
// none: the word does not match what was typed
std::optional<MatchRank> match_rank(std::string_view word, std::string_view typed, CompletionMatch match);

// a completer over a fixed list: its words that match the word before the
// cursor, the best first and, among equals, in the list's order (by prefix:
// the list's order)
Completer word_list_completer(Candidates words, CompletionMatch match = CompletionMatch::Prefix);
// candidates as the menu takes them: empty ones dropped, each text once,
// where it first came
void tidy_candidates(Candidates& candidates);
// the longest head every candidate's text shares, ending at a code point boundary
std::string_view common_prefix(std::span<const Candidate> candidates);

// [start, end) of the text gives way to word, the cursor after it; the
// range holds no collapsed paste, those after it move with the text
void replace_word(Document& doc, std::size_t start, std::size_t end, std::string_view word);

// What Tab did with the candidates for the word [start, cursor).
enum class CompletionStep {
  Nothing,    // no candidate
  Completed,  // the one candidate replaced the word
  Menu,       // many: the longer head they share, if any, replaced the word, and a menu picks one
};
CompletionStep complete_word(Document& doc, std::size_t start, std::span<const Candidate> candidates);

// The open menu: the candidates, and which one stands in the text for the
// word as typed.
struct CompletionMenu {
  Candidates candidates;                // two or more from a Tab; one or more while typing
  std::size_t start = 0;                // where the word begins in the text
  std::string typed;                    // the word as typed
  std::optional<std::size_t> selected;  // none: the word as typed stands
  std::size_t top = 0;                  // the first candidate on the screen
};

CompletionMenu open_menu(const Document& doc, std::size_t start, Candidates candidates);
// Tab and Down / Shift+Tab and Up: the next / previous candidate (round
// from the last to the first) stands in the text
void menu_next(CompletionMenu& menu, Document& doc);
void menu_previous(CompletionMenu& menu, Document& doc);
// Esc: the word as typed comes back
void menu_cancel(CompletionMenu& menu, Document& doc);

}  // namespace input

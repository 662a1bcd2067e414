// Ctrl+R's search through the earlier entries: a query typed a character at
// a time, the newest entry holding it shown, Ctrl+R and Ctrl+S stepping to
// the next older and newer one. A query without upper-case letters matches
// either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/document/document.h"
#include "input/document/history.h"

namespace input {

// a match: bytes [begin, end) of the text, both grapheme boundaries
struct TextMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextMatch&) const = default;
};

struct SearchHit {
  std::size_t entry = 0;  // index into the entries
  TextMatch match;
  bool operator==(const SearchHit&) const = default;
};

// the case rule
// the lower-case letter of an upper-case one (Latin, Greek, Cyrillic,
// Armenian, fullwidth Latin); any other code point as it is
std::uint32_t fold_case(std::uint32_t cp);
// true when the query has no upper-case letter: it then matches either case
bool matches_any_case(std::string_view query);

// the last match of a non-empty query in the text, by the case rule
std::optional<TextMatch> find_last(std::string_view text, std::string_view query);
// The newest entry before `before` / the oldest after `after` that holds the
// query, skipping entries equal to `skip` (the entry shown, when stepping).
std::optional<SearchHit> find_older(const EntryList& entries, std::string_view query, std::size_t before,
                                    std::optional<std::string_view> skip = std::nullopt);
std::optional<SearchHit> find_newer(const EntryList& entries, std::string_view query, std::size_t after,
                                    std::optional<std::string_view> skip = std::nullopt);

// One search, as the keys leave it.
struct HistorySearch {
  std::string query;
  std::optional<SearchHit> hit;  // the entry shown; none: the text as it was before the search
  bool failing = false;          // the query as it stands found nothing: the hit stays shown
};

// typed text joins the query, which narrows from the entry shown on (it
// too), older ones after it
void search_type(HistorySearch& search, const EntryList& entries, std::string_view typed);
// the query loses its last grapheme and is looked for again from the entry
// shown; an empty query shows the text as it was
void search_widen(HistorySearch& search, const EntryList& entries);
// Ctrl+R / Ctrl+S: the next older / newer entry holding the query, other
// than the one shown; failing when there is none
void search_step_older(HistorySearch& search, const EntryList& entries);
void search_step_newer(HistorySearch& search, const EntryList& entries);

// The hit's entry becomes the text as a history step recalls it (the draft
// kept for stepping back down), with the cursor at the match. False,
// changing nothing, without a hit.
bool accept_search(const HistorySearch& search, Document& doc, History& history);

}  // namespace input

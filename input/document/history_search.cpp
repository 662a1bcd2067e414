#include "input/document/history_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "input/text/text_units.h"

namespace input {

namespace {

// Upper-case letters and the distance to their lower-case ones, as the C
// library's towlower has them in the blocks of Latin (Basic, Latin-1,
// Extended-A, B, C, Additional), Greek (and Coptic, Extended), Cyrillic
// (Supplement, Extended-B), Armenian, and fullwidth Latin. `alternate`: the
// range holds pairs, upper at the parity of `first`, lower just after.
struct CaseRange {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t delta;
  bool alternate;
};
constexpr CaseRange case_ranges[] = {
    {0x41, 0x5A, 32, false},     {0xC0, 0xD6, 32, false},     {0xD8, 0xDE, 32, false},
    {0x100, 0x12F, 1, true},     {0x130, 0x130, -199, false}, {0x132, 0x137, 1, true},
    {0x139, 0x148, 1, true},     {0x14A, 0x177, 1, true},     {0x178, 0x178, -121, false},
    {0x179, 0x17E, 1, true},     {0x181, 0x181, 210, false},  {0x182, 0x185, 1, true},
    {0x186, 0x186, 206, false},  {0x187, 0x187, 1, false},    {0x189, 0x18A, 205, false},
    {0x18B, 0x18B, 1, false},    {0x18E, 0x18E, 79, false},   {0x18F, 0x18F, 202, false},
    {0x190, 0x190, 203, false},  {0x191, 0x191, 1, false},    {0x193, 0x193, 205, false},
    {0x194, 0x194, 207, false},  {0x196, 0x196, 211, false},  {0x197, 0x197, 209, false},
    {0x198, 0x198, 1, false},    {0x19C, 0x19C, 211, false},  {0x19D, 0x19D, 213, false},
    {0x19F, 0x19F, 214, false},  {0x1A0, 0x1A5, 1, true},     {0x1A6, 0x1A6, 218, false},
    {0x1A7, 0x1A7, 1, false},    {0x1A9, 0x1A9, 218, false},  {0x1AC, 0x1AC, 1, false},
    {0x1AE, 0x1AE, 218, false},  {0x1AF, 0x1AF, 1, false},    {0x1B1, 0x1B2, 217, false},
    {0x1B3, 0x1B6, 1, true},     {0x1B7, 0x1B7, 219, false},  {0x1B8, 0x1B8, 1, false},
    {0x1BC, 0x1BC, 1, false},    {0x1C4, 0x1C4, 2, false},    {0x1C5, 0x1C5, 1, false},
    {0x1C7, 0x1C7, 2, false},    {0x1C8, 0x1C8, 1, false},    {0x1CA, 0x1CA, 2, false},
    {0x1CB, 0x1DC, 1, true},     {0x1DE, 0x1EF, 1, true},     {0x1F1, 0x1F1, 2, false},
    {0x1F2, 0x1F5, 1, true},     {0x1F6, 0x1F6, -97, false},  {0x1F7, 0x1F7, -56, false},
    {0x1F8, 0x21F, 1, true},     {0x220, 0x220, -130, false}, {0x222, 0x233, 1, true},
    {0x23A, 0x23A, 10795, false},{0x23B, 0x23B, 1, false},    {0x23D, 0x23D, -163, false},
    {0x23E, 0x23E, 10792, false},{0x241, 0x241, 1, false},    {0x243, 0x243, -195, false},
    {0x244, 0x244, 69, false},   {0x245, 0x245, 71, false},   {0x246, 0x24F, 1, true},
    {0x370, 0x373, 1, true},     {0x376, 0x376, 1, false},    {0x37F, 0x37F, 116, false},
    {0x386, 0x386, 38, false},   {0x388, 0x38A, 37, false},   {0x38C, 0x38C, 64, false},
    {0x38E, 0x38F, 63, false},   {0x391, 0x3A1, 32, false},   {0x3A3, 0x3AB, 32, false},
    {0x3CF, 0x3CF, 8, false},    {0x3D8, 0x3EF, 1, true},     {0x3F4, 0x3F4, -60, false},
    {0x3F7, 0x3F7, 1, false},    {0x3F9, 0x3F9, -7, false},   {0x3FA, 0x3FA, 1, false},
    {0x3FD, 0x3FF, -130, false}, {0x400, 0x40F, 80, false},   {0x410, 0x42F, 32, false},
    {0x460, 0x481, 1, true},     {0x48A, 0x4BF, 1, true},     {0x4C0, 0x4C0, 15, false},
    {0x4C1, 0x4CE, 1, true},     {0x4D0, 0x52F, 1, true},     {0x531, 0x556, 48, false},
    {0x1E00, 0x1E95, 1, true},   {0x1E9E, 0x1E9E, -7615, false},{0x1EA0, 0x1EFF, 1, true},
    {0x1F08, 0x1F0F, -8, false}, {0x1F18, 0x1F1D, -8, false}, {0x1F28, 0x1F2F, -8, false},
    {0x1F38, 0x1F3F, -8, false}, {0x1F48, 0x1F4D, -8, false}, {0x1F59, 0x1F59, -8, false},
    {0x1F5B, 0x1F5B, -8, false}, {0x1F5D, 0x1F5D, -8, false}, {0x1F5F, 0x1F5F, -8, false},
    {0x1F68, 0x1F6F, -8, false}, {0x1F88, 0x1F8F, -8, false}, {0x1F98, 0x1F9F, -8, false},
    {0x1FA8, 0x1FAF, -8, false}, {0x1FB8, 0x1FB9, -8, false}, {0x1FBA, 0x1FBB, -74, false},
    {0x1FBC, 0x1FBC, -9, false}, {0x1FC8, 0x1FCB, -86, false},{0x1FCC, 0x1FCC, -9, false},
    {0x1FD8, 0x1FD9, -8, false}, {0x1FDA, 0x1FDB, -100, false},{0x1FE8, 0x1FE9, -8, false},
    {0x1FEA, 0x1FEB, -112, false},{0x1FEC, 0x1FEC, -7, false}, {0x1FF8, 0x1FF9, -128, false},
    {0x1FFA, 0x1FFB, -126, false},{0x1FFC, 0x1FFC, -9, false}, {0x2C60, 0x2C60, 1, false},
    {0x2C62, 0x2C62, -10743, false},{0x2C63, 0x2C63, -3814, false},{0x2C64, 0x2C64, -10727, false},
    {0x2C67, 0x2C6C, 1, true},   {0x2C6D, 0x2C6D, -10780, false},{0x2C6E, 0x2C6E, -10749, false},
    {0x2C6F, 0x2C6F, -10783, false},{0x2C70, 0x2C70, -10782, false},{0x2C72, 0x2C72, 1, false},
    {0x2C75, 0x2C75, 1, false},  {0x2C7E, 0x2C7F, -10815, false},{0xA640, 0xA66D, 1, true},
    {0xA680, 0xA69B, 1, true},   {0xFF21, 0xFF3A, 32, false},
};

// The ranges as a table of 256-code-point pages, built at compile time: a
// fold is two lookups, whatever the script. Every letter folded is in the
// Basic Multilingual Plane, and so is every lower case.
constexpr std::uint32_t page_size = 256;
constexpr std::uint8_t no_page = 0xFF;
constexpr std::size_t count_pages() {
  std::size_t count = 0;
  std::uint32_t last_page = 0xFFFFFFFF;
  for (const CaseRange& r : case_ranges) {
    for (std::uint32_t page = r.first / page_size; page <= r.last / page_size; ++page) {
      if (page != last_page) ++count;
      last_page = page;
    }
  }
  return count;
}
struct FoldPages {
  std::array<std::uint8_t, 0x10000 / page_size> index{};
  std::array<std::array<std::uint16_t, page_size>, count_pages()> pages{};
};
constexpr FoldPages build_fold_pages() {
  FoldPages out;
  out.index.fill(no_page);
  std::size_t used = 0;
  for (const CaseRange& r : case_ranges) {
    for (std::uint32_t cp = r.first; cp <= r.last; ++cp) {
      const std::uint32_t page = cp / page_size;
      if (out.index[page] == no_page) {
        out.index[page] = static_cast<std::uint8_t>(used);
        for (std::uint32_t i = 0; i < page_size; ++i) {
          out.pages[used][i] = static_cast<std::uint16_t>(page * page_size + i);
        }
        ++used;
      }
      if (r.alternate && (cp - r.first) % 2 != 0) continue;
      out.pages[out.index[page]][cp % page_size] =
          static_cast<std::uint16_t>(static_cast<std::int32_t>(cp) + r.delta);
    }
  }
  return out;
}
constexpr FoldPages fold_pages = build_fold_pages();

// Code points to compare: an invalid byte stands for itself, apart from
// every code point.
constexpr std::uint32_t invalid_byte_mark = 0x80000000;
std::uint32_t unit_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const DecodedChar c = decode_utf8(text, pos);
  length = c.length;
  return c.valid ? c.code_point : invalid_byte_mark | static_cast<unsigned char>(text[pos]);
}

// the end of the query matched at `at` in the text, if it matches there
std::optional<std::size_t> match_at(std::string_view text, std::size_t at, std::string_view query, bool any_case) {
  std::size_t i = at;
  for (std::size_t j = 0; j < query.size();) {
    if (i >= text.size()) return std::nullopt;
    std::size_t text_length = 0;
    std::size_t query_length = 0;
    std::uint32_t a = unit_at(text, i, text_length);
    std::uint32_t b = unit_at(query, j, query_length);
    if (any_case) {
      a = fold_case(a);
      b = fold_case(b);
    }
    if (a != b) return std::nullopt;
    i += text_length;
    j += query_length;
  }
  return i;
}

// A query made ready once for a search through many entries. Most entries
// hold no match; they are told so without their graphemes, and without a
// fold at every byte where the text is ASCII.
struct PreparedQuery {
  std::string_view query;
  bool any_case = false;
  std::vector<std::uint32_t> folded;  // the query's code points, folded (any case)
  unsigned char firsts[128] = {};     // ASCII bytes whose fold is the first of them
  std::size_t first_count = 0;
};

// the fold of every ASCII byte, taken from the case rule once
const std::uint32_t* ascii_folds() {
  static const auto table = [] {
    std::vector<std::uint32_t> t(128);
    for (std::uint32_t b = 0; b < 128; ++b) t[b] = fold_case(b);
    return t;
  }();
  return table.data();
}

PreparedQuery prepare(std::string_view query) {
  PreparedQuery q;
  q.query = query;
  q.any_case = matches_any_case(query);
  if (!q.any_case) return q;
  for (std::size_t i = 0; i < query.size();) {
    std::size_t length = 0;
    q.folded.push_back(fold_case(unit_at(query, i, length)));
    i += length;
  }
  const std::uint32_t* folds = ascii_folds();
  for (unsigned b = 0; b < 128; ++b) {
    if (!q.folded.empty() && folds[b] == q.folded.front()) q.firsts[q.first_count++] = static_cast<unsigned char>(b);
  }
  return q;
}

bool is_ascii(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (std::uint64_t word; text.size() - i >= 8; i += 8) {
    std::memcpy(&word, p + i, sizeof word);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= p[i];
  return (any & 0x8080808080808080ull) == 0;
}

// True when the folded query matches somewhere in the text code point by
// code point: every match the graphemes allow is one of these.
bool may_hold(std::string_view text, const PreparedQuery& q) {
  if (!q.any_case) return text.find(q.query) != std::string_view::npos;
  const std::size_t n = q.folded.size();
  if (is_ascii(text)) {
    // each byte a code point: candidates found by memchr, the rest compared byte by byte
    const std::uint32_t* folds = ascii_folds();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t f = 0; f < q.first_count; ++f) {
      const void* found = p;
      std::size_t from = 0;
      while (text.size() - from >= n &&
             (found = std::memchr(p + from, q.firsts[f], text.size() - from - n + 1)) != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p);
        std::size_t k = 1;
        while (k < n && folds[p[at + k]] == q.folded[k]) ++k;
        if (k == n) return true;
        from = at + 1;
      }
    }
    return false;
  }
  const std::uint32_t* folds = ascii_folds();
  const auto fold = [folds](std::uint32_t cp) { return cp < 128 ? folds[cp] : fold_case(cp); };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const std::uint32_t first = fold(unit_at(text, i, length));
    if (first == q.folded.front()) {
      std::size_t at = i + length;
      std::size_t k = 1;
      for (; k < n && at < text.size(); ++k) {
        std::size_t l = 0;
        if (fold(unit_at(text, at, l)) != q.folded[k]) break;
        at += l;
      }
      if (k == n) return true;
    }
    i += length;
  }
  return false;
}

// the last match by graphemes, in a text that may hold one
std::optional<TextMatch> find_last_by_graphemes(std::string_view text, std::string_view query, bool any_case) {
  std::vector<std::size_t> starts;
  for (std::size_t p = 0; p < text.size(); p = next_grapheme_boundary(text, p)) starts.push_back(p);
  for (std::size_t k = starts.size(); k-- > 0;) {
    const auto end = match_at(text, starts[k], query, any_case);
    // a match that ends inside a grapheme ("e" in a decomposed "é") is none
    if (end && (*end == text.size() || std::binary_search(starts.begin() + static_cast<std::ptrdiff_t>(k),
                                                          starts.end(), *end))) {
      return TextMatch{starts[k], *end};
    }
  }
  return std::nullopt;
}

std::optional<TextMatch> find_last_prepared(std::string_view text, const PreparedQuery& q) {
  if (q.query.empty() || !may_hold(text, q)) return std::nullopt;
  return find_last_by_graphemes(text, q.query, q.any_case);
}

std::optional<SearchHit> hit_in(const EntryList& entries, std::size_t j, const PreparedQuery& q,
                                std::optional<std::string_view> skip) {
  if (skip && entries[j] == *skip) return std::nullopt;
  if (auto match = find_last_prepared(entries[j], q)) return SearchHit{j, *match};
  return std::nullopt;
}

// the search again from the entry shown on (it too), after the query changed
void search_again(HistorySearch& search, const EntryList& entries) {
  const std::size_t from = search.hit ? search.hit->entry + 1 : entries.size();
  if (auto found = find_older(entries, search.query, from)) {
    search.hit = found;
    search.failing = false;
  } else {
    search.failing = true;
  }
}

void step_to(HistorySearch& search, std::optional<SearchHit> found) {
  if (found) search.hit = found;
  search.failing = !found;
}

}  // namespace

std::uint32_t fold_case(std::uint32_t cp) {
  if (cp >= 0x10000) return cp;
  const std::uint8_t page = fold_pages.index[cp / page_size];
  return page == no_page ? cp : fold_pages.pages[page][cp % page_size];
}

bool matches_any_case(std::string_view query) {
  for (std::size_t i = 0; i < query.size();) {
    std::size_t length = 0;
    const std::uint32_t cp = unit_at(query, i, length);
    if (fold_case(cp) != cp) return false;
    i += length;
  }
  return true;
}

std::optional<TextMatch> find_last(std::string_view text, std::string_view query) {
  return find_last_prepared(text, prepare(query));
}

std::optional<SearchHit> find_older(const EntryList& entries, std::string_view query, std::size_t before,
                                    std::optional<std::string_view> skip) {
  if (query.empty()) return std::nullopt;
  const PreparedQuery q = prepare(query);
  for (std::size_t j = std::min(before, entries.size()); j-- > 0;) {
    if (auto hit = hit_in(entries, j, q, skip)) return hit;
  }
  return std::nullopt;
}

std::optional<SearchHit> find_newer(const EntryList& entries, std::string_view query, std::size_t after,
                                    std::optional<std::string_view> skip) {
  if (query.empty()) return std::nullopt;
  const PreparedQuery q = prepare(query);
  for (std::size_t j = after + 1; j < entries.size(); ++j) {
    if (auto hit = hit_in(entries, j, q, skip)) return hit;
  }
  return std::nullopt;
}

void search_type(HistorySearch& search, const EntryList& entries, std::string_view typed) {
  search.query += typed;
  search_again(search, entries);
}

void search_widen(HistorySearch& search, const EntryList& entries) {
  if (search.query.empty()) return;
  search.query.resize(prev_grapheme_start(search.query, search.query.size()));
  if (search.query.empty()) {
    search.hit.reset();
    search.failing = false;
    return;
  }
  search_again(search, entries);
}

void search_step_older(HistorySearch& search, const EntryList& entries) {
  if (search.query.empty()) return;
  if (!search.hit) {
    step_to(search, find_older(entries, search.query, entries.size()));
    return;
  }
  step_to(search, find_older(entries, search.query, search.hit->entry, entries[search.hit->entry]));
}

void search_step_newer(HistorySearch& search, const EntryList& entries) {
  if (search.query.empty()) return;
  // nothing is newer than the text before the search
  if (!search.hit) {
    search.failing = true;
    return;
  }
  step_to(search, find_newer(entries, search.query, search.hit->entry, entries[search.hit->entry]));
}

bool accept_search(const HistorySearch& search, Document& doc, History& history) {
  if (!search.hit) return false;
  recall_entry(doc, history, search.hit->entry);
  doc.cursor = search.hit->match.begin;
  // a match inside a collapsed paste: the cursor stops before it, as it would
  if (const CollapsedPaste* paste = collapsed_paste_at(doc, doc.cursor)) doc.cursor = paste->start;
  return true;
}

}  // namespace input

#include "input/render/viewport.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "input/render/display_text.h"
#include "input/text/text_units.h"

namespace input {

namespace {

// rows laid out at a time while a long line's row starts are extended
constexpr std::size_t chunk_rows = 1024;
constexpr std::size_t most_chains = 4;
// the colours in force are kept every this many bytes of the display text
constexpr std::size_t colours_spacing = 4 * 1024;

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;  // its break, or the text's end
};

// A change of the display text: [from, old_end) of the text at the last
// redraw is [from, new_end) now.
struct Span {
  std::size_t from = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

// Drops what a change of the display text at `at` can have made wrong; with
// the change's span, the row starts past it are kept aside to be found again.
void forget_from(ViewportCache& cache, std::string_view display, std::size_t at, const std::optional<Span>& span) {
  // the colours at an offset follow from the bytes before it, and from those
  // of a sequence that begins before it
  std::erase_if(cache.colours, [at](const ViewportCache::Colours& c) { return c.offset + layout_lookahead > at; });
  // A line that begins where the change does still begins there, with the
  // same colours, unless an LF now follows the CR before it.
  const bool begin_holds = !(at > 0 && at < display.size() && display[at - 1] == '\r' && display[at] == '\n');
  std::erase_if(cache.chains,
                [&](const ViewportCache::Chain& c) { return at < c.begin || (at == c.begin && !begin_holds); });
  // The cursor's line keeps its start; its break is the first one from the
  // change on, past the change when that inserted none.
  if (cache.line_known && at <= cache.line_end) {
    if (at < cache.line_begin || (at == cache.line_begin && !begin_holds)) {
      cache.line_known = false;
    } else if (span && span->old_end <= cache.line_end &&
               std::none_of(display.begin() + static_cast<std::ptrdiff_t>(at),
                            display.begin() + static_cast<std::ptrdiff_t>(span->new_end),
                            [](char b) { return b == '\r' || b == '\n'; })) {
      cache.line_end = cache.line_end - span->old_end + span->new_end;
    } else {
      cache.line_end = line_break_at(display, at);
    }
  }
  for (ViewportCache::Chain& chain : cache.chains) {
    // The rows from a start past the change's end depend on the bytes from
    // there on, which the change left as they were, moved by its size.
    std::vector<RowStart> later;
    bool later_complete = false;
    if (span) {
      // the starts laid out again since an earlier change, unless some of
      // those from before it still wait to be found; never the line's first,
      // whose row may begin after the prompt
      const bool waiting = chain.next_later < chain.later.size();
      const std::vector<RowStart>& from = waiting ? chain.later : chain.starts;
      const auto first = std::lower_bound(from.begin() + (waiting ? chain.next_later : 1), from.end(), span->old_end,
                                          [](const RowStart& s, std::size_t v) { return s.offset < v; });
      later.assign(first, from.end());
      for (RowStart& s : later) s.offset = s.offset - span->old_end + span->new_end;
      later_complete = waiting ? chain.later_complete : chain.complete;
    }
    chain.later = std::move(later);
    chain.next_later = 0;
    chain.later_complete = later_complete;
    // The line's end may have moved: its last row is laid out again, even
    // when that is its first.
    chain.complete = false;
    if (chain.starts.size() < 2) continue;
    // A row start holds while the bytes the rows before it were decided on
    // hold: those end a little past the start of the row after it ...
    const auto late = std::partition_point(chain.starts.begin() + 2, chain.starts.end(), [at](const RowStart& s) {
      return s.offset + layout_lookahead <= at;
    });
    auto keep = static_cast<std::size_t>(late - chain.starts.begin()) - 1;
    // ... and to the end of the grapheme that begins that row: a row that
    // wrapped back to a space may spill over it again
    if (keep > 1 && next_grapheme_boundary(display, chain.starts[keep].offset) + layout_lookahead > at) --keep;
    chain.starts.resize(keep);
  }
}

// True when the chain's last start is one of those kept from before a
// change: those after it follow.
bool found_again(ViewportCache::Chain& chain) {
  const RowStart& s = chain.starts.back();
  std::vector<RowStart>& later = chain.later;
  while (chain.next_later < later.size() && later[chain.next_later].offset < s.offset) ++chain.next_later;
  // a tab over several rows begins each of them at its offset
  for (std::size_t k = chain.next_later; k < later.size() && later[k].offset == s.offset; ++k) {
    if (later[k].attributes == s.attributes && later[k].tab_left == s.tab_left) {
      chain.starts.insert(chain.starts.end(), later.begin() + static_cast<std::ptrdiff_t>(k) + 1, later.end());
      chain.complete = chain.later_complete;
      later.clear();
      chain.next_later = 0;
      return true;
    }
  }
  return false;
}

// The colours in force at a line start, from the nearest kept ones before it;
// on the way there, they are kept every colours_spacing bytes.
Attributes colours_at(ViewportCache& cache, std::string_view display, std::size_t offset) {
  auto it = std::upper_bound(cache.colours.begin(), cache.colours.end(), offset,
                             [](std::size_t v, const ViewportCache::Colours& c) { return v < c.offset; });
  std::size_t from = 0;
  Attributes attributes;
  if (it != cache.colours.begin()) {
    from = std::prev(it)->offset;
    attributes = std::prev(it)->attributes;
  }
  while (offset - from >= colours_spacing) {
    // A sequence that begins before the mark and ends after it counts
    // before it; no escape stands inside one, so nothing counts twice.
    const std::size_t mark = from + colours_spacing;
    attributes = colours_after(attributes, display, from, mark);
    it = std::next(cache.colours.insert(it, {mark, attributes}));
    from = mark;
  }
  return colours_after(attributes, display, from, offset);
}

struct Context {
  ViewportCache& cache;
  std::string_view display;
  std::size_t width;
  const PromptRows& prompt;

  // The text's first row shares the prompt's last one. Decided by the row,
  // not by its offset: a tab at offset 0 can begin the second row too.
  LineHead head(bool first_row) const { return first_row ? LineHead{&prompt.rows.back(), prompt.col} : LineHead{}; }

  ViewportCache::Chain& chain(const Line& line) {
    auto& chains = cache.chains;
    auto it = std::find_if(chains.begin(), chains.end(),
                           [&](const ViewportCache::Chain& c) { return c.begin == line.begin; });
    if (it != chains.end()) {
      // the most recently used last
      std::rotate(it, it + 1, chains.end());
      return chains.back();
    }
    if (chains.size() >= most_chains) chains.erase(chains.begin());
    ViewportCache::Chain fresh;
    fresh.begin = line.begin;
    fresh.starts.push_back({line.begin, colours_at(cache, display, line.begin), 0});
    chains.push_back(std::move(fresh));
    return chains.back();
  }

  // extends the chain until a row starts at or after `until`, or the line ends
  void extend(ViewportCache::Chain& chain, const Line& line, std::size_t until) {
    // rows laid out at a time while starts kept from before a change may be
    // found again: few, since one is found within a few rows mostly
    std::size_t probe = 4;
    while (!chain.complete && chain.starts.back().offset < until) {
      const RowStart from = chain.starts.back();
      // about the rows the bytes up to `until` fill, a chunk at most
      const std::size_t bytes = std::min(until, line.end) - from.offset;
      std::size_t rows = std::clamp<std::size_t>(bytes / std::max<std::size_t>(width, 1) + 4, 4, chunk_rows);
      if (chain.next_later < chain.later.size()) {
        rows = std::min(rows, probe);
        probe = std::min(probe * 2, chunk_rows);
      }
      const bool first_row = line.begin == 0 && chain.starts.size() == 1;
      LineRows part = lay_out_line(display, from, line.end, width, head(first_row), no_cursor, rows);
      bool found = false;
      for (std::size_t k = 1; k < part.starts.size() && !found; ++k) {
        chain.starts.push_back(part.starts[k]);
        found = found_again(chain);
      }
      if (!found) chain.complete = part.complete;
    }
    if (chain.complete) {
      chain.later.clear();
      chain.next_later = 0;
    }
  }

  // the last rows of a line, at most `wanted` of them; true when these are
  // all its rows
  bool last_rows(const Line& line, std::size_t wanted, std::vector<std::string>& rows) {
    if (line.end - line.begin < cache.long_line) {
      LineRows all = lay_out_line(display, {line.begin, colours_at(cache, display, line.begin), 0}, line.end,
                                  width, head(line.begin == 0));
      rows = std::move(all.rows);
      return true;
    }
    ViewportCache::Chain& c = chain(line);
    extend(c, line, no_limit);
    const std::size_t n = c.starts.size();
    const std::size_t from = n > wanted ? n - wanted : 0;
    rows = lay_out_line(display, c.starts[from], line.end, width, head(line.begin == 0 && from == 0)).rows;
    return from == 0;
  }
};

// the same record, maybe moved with the text
bool same_record(const CollapsedPaste& a, const CollapsedPaste& b) {
  return a.length == b.length && a.loading == b.loading && a.label == b.label;
}

}  // namespace

void note_edit(ViewportCache& cache, std::size_t text_offset) {
  cache.changed_from = std::min(cache.changed_from, text_offset);
  cache.extent_known = false;
}

void note_edit(ViewportCache& cache, std::size_t at, std::size_t removed, std::size_t inserted) {
  if (removed == 0 && inserted == 0) return;
  ViewportCache::Change& c = cache.change;
  if (cache.changed_from == no_cursor) {
    c = {at, removed, inserted};
    cache.extent_known = true;
  } else if (cache.extent_known) {
    // Both as one: from the lower start to past both ends, where the text
    // agrees again with the one before the first change.
    auto moved = [&](std::size_t p) {
      return p <= at ? p : p >= at + removed ? p - removed + inserted : at + inserted;
    };
    const std::size_t end = std::max(moved(c.at + c.inserted), at + inserted);
    const std::size_t begin = std::min(c.at, at);
    const std::size_t old_end = end + c.removed + removed - c.inserted - inserted;
    c = {begin, old_end - begin, end - begin};
  }
  cache.changed_from = std::min(cache.changed_from, at);
}

void note_key(ViewportCache& cache, std::span<const TextChange> changes, const Document& doc,
              const CollapsedPastes& pastes_before, std::size_t cursor_before) {
  // the first record added, dropped or changed, before and after the key
  const auto [was, is] =
      std::mismatch(pastes_before.begin(), pastes_before.end(), doc.pastes.begin(), doc.pastes.end(), same_record);
  const bool moved_only = was == pastes_before.end() && is == doc.pastes.end();
  for (const TextChange& c : changes) {
    if (moved_only) {
      note_edit(cache, c.at, c.removed_size(), c.inserted);
    } else {
      note_edit(cache, c.at);
    }
  }
  if (moved_only) return;
  // A record added or dropped need not hold the cursor or a change: a read
  // started over a "/clip" that stood before the cursor ends at it. The
  // records before the first that differs are the same ones and every
  // change before it is noted, so its start before or after the key is
  // early enough.
  std::size_t from = std::min(cursor_before, doc.cursor);
  if (was != pastes_before.end()) from = std::min(from, was->start);
  if (is != doc.pastes.end()) from = std::min(from, is->start);
  note_edit(cache, from);
}

Frame build_visible_frame(ViewportCache& cache, std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  // as fit_to_height: a zero height still shows the cursor's row
  const std::size_t wanted = std::max<std::size_t>(height, 1);

  // Without pastes the display text is the text itself: no copy. With them
  // it is kept, and copied again only from where the text changed.
  std::string_view display = text;
  std::size_t display_cursor = std::min(cursor, text.size());
  const bool changed = cache.changed_from != no_cursor;
  if (!pastes.empty()) {
    if (!cache.has_display) {
      cache.display = build_display_text(text, cursor, pastes).text;
    } else if (changed) {
      update_display_text(cache.display, text, pastes, cache.changed_from);
    }
    cache.has_display = true;
    display = cache.display;
    display_cursor = input::display_cursor(text, cursor, pastes);
  } else if (cache.has_display) {
    cache.display = std::string();
    cache.has_display = false;
  }
  const std::size_t size = display.size();

  if (!cache.used || cache.width != width || cache.prompt != prompt) {
    cache.used = true;
    cache.width = width;
    cache.prompt = std::string(prompt);
    cache.colours.clear();
    cache.chains.clear();
    cache.line_known = false;
  } else if (changed) {
    const std::size_t from = display_change_start(text, pastes, cache.changed_from);
    std::optional<Span> span;
    if (cache.extent_known) {
      // past the change the display text is the one of the last redraw,
      // moved by the change's size
      const std::size_t new_end = display_change_end(text, pastes, cache.change.at + cache.change.inserted);
      const std::size_t same = size - std::min(new_end, size);
      if (new_end >= from && cache.display_size >= same && cache.display_size - same >= from) {
        span = Span{from, cache.display_size - same, new_end};
      }
    }
    forget_from(cache, display, from, span);
  }
  cache.changed_from = no_cursor;
  cache.extent_known = false;
  cache.display_size = size;

  const PromptRows prompt_rows = lay_out_prompt(prompt, width);
  Context ctx{cache, display, width, prompt_rows};

  // The cursor's line: the rows from a little above the cursor's row to
  // enough below it.
  // Found again only when the cursor left the line: a long line is long to search.
  if (!cache.line_known || display_cursor < cache.line_begin || display_cursor > cache.line_end) {
    cache.line_begin = line_begin(display, display_cursor);
    cache.line_end = line_break_at(display, cache.line_begin);
    cache.line_known = true;
  }
  const std::size_t begin = cache.line_begin;
  const Line cursor_line{begin, cache.line_end};
  LineRows laid;
  std::size_t from = 0;
  if (cursor_line.end - cursor_line.begin < cache.long_line) {
    laid = lay_out_line(display, {begin, colours_at(cache, display, begin), 0}, cursor_line.end, width,
                        ctx.head(begin == 0), display_cursor);
  } else {
    ViewportCache::Chain& chain = ctx.chain(cursor_line);
    ctx.extend(chain, cursor_line, display_cursor);
    // Laid out from a row before the last one starting before the cursor:
    // a cursor at a row's start may show at the end of the row before it.
    const auto after = std::lower_bound(chain.starts.begin() + 1, chain.starts.end(), display_cursor,
                                        [](const RowStart& s, std::size_t v) { return s.offset < v; });
    const auto last_before = static_cast<std::size_t>(after - chain.starts.begin()) - 1;
    from = last_before > wanted ? last_before - wanted : 0;
    laid = lay_out_line(display, chain.starts[from], cursor_line.end, width, ctx.head(begin == 0 && from == 0),
                        display_cursor, last_before - from + 2 + wanted);
  }
  std::deque<std::string> rows(std::make_move_iterator(laid.rows.begin()), std::make_move_iterator(laid.rows.end()));
  std::size_t cursor_row = laid.cursor_row.value_or(0);
  const std::size_t cursor_col = laid.cursor_col;

  // Lines above, until the cursor's row has enough rows above it or the top.
  bool at_top = false;
  std::size_t top = begin;
  if (from == 0) {
    while (cursor_row + 1 < wanted) {
      if (top == 0) {
        // the prompt's rows but the last, which the first line shares
        rows.insert(rows.begin(), prompt_rows.rows.begin(), prompt_rows.rows.end() - 1);
        cursor_row += prompt_rows.rows.size() - 1;
        at_top = true;
        break;
      }
      std::size_t end = top - 1;
      if (display[end] == '\n' && end > 0 && display[end - 1] == '\r') --end;
      const Line above{line_begin(display, end), end};
      std::vector<std::string> part;
      const bool whole = ctx.last_rows(above, wanted - 1 - cursor_row, part);
      rows.insert(rows.begin(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
      cursor_row += part.size();
      if (!whole) break;
      top = above.begin;
    }
  }

  // Near the top of the frame the window reaches below the cursor's row.
  if (at_top && laid.complete) {
    for (std::size_t end = cursor_line.end; rows.size() < wanted && end < size;) {
      const std::size_t next = next_line_begin(display, end);
      const Line below{next, line_break_at(display, next)};
      LineRows part = lay_out_line(display, {next, colours_at(cache, display, next), 0}, below.end, width,
                                   LineHead{}, no_cursor, wanted - rows.size());
      rows.insert(rows.end(), std::make_move_iterator(part.rows.begin()), std::make_move_iterator(part.rows.end()));
      end = below.end;
    }
  }

  const std::size_t first = cursor_row + 1 > wanted ? cursor_row + 1 - wanted : 0;
  const std::size_t last = std::min(first + wanted, rows.size());
  Frame out;
  out.rows.assign(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(last)));
  out.cursor_row = cursor_row - first;
  out.cursor_col = cursor_col;
  return out;
}

Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  ViewportCache cache;
  return build_visible_frame(cache, prompt, text, cursor, pastes, width, height);
}

}  // namespace input

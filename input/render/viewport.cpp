#include "input/render/viewport.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "input/render/display_text.h"
#include "input/text/text_units.h"

namespace input {

struct ViewportCache::Kept {
  struct Colours {
    std::size_t offset = 0;  // in the display text
    Attributes attributes;
  };
  struct Chain {
    std::size_t begin = 0;  // the line's start in the display text
    std::vector<RowStart> starts;
    bool complete = false;  // starts reach the line's end
    // The row starts from before the last change that lie past its end,
    // moved by its size: once a row laid out again starts exactly as one of
    // them does, that one and those after it hold again.
    std::vector<RowStart> later;
    std::size_t next_later = 0;  // those before it were passed
    bool later_complete = false;
  };
  // A change of the buffer text: `removed` bytes at `at` replaced by
  // `inserted` ones.
  struct Change {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
  };
  std::size_t width = 0;
  std::string prompt;
  bool used = false;
  std::size_t changed_from = no_cursor;  // buffer text offset, noted since the last redraw
  bool extent_known = false;             // `change` is all that changed since the last redraw
  Change change;
  std::size_t display_size = 0;  // at the last redraw
  // the cursor's line at the last redraw, in the display text, while known
  bool display_line_known = false;
  std::size_t display_line_start = 0;
  std::size_t display_line_end = 0;
  bool has_display = false;      // `display` is the display text of the last redraw
  std::string display;
  std::vector<Colours> colours;  // ascending offsets
  std::vector<Chain> chains;     // the most recently used last
};

ViewportCache::ViewportCache() : kept_(std::make_unique<Kept>()) {}
ViewportCache::~ViewportCache() = default;
ViewportCache::ViewportCache(const ViewportCache& other)
    : long_line(other.long_line), kept_(std::make_unique<Kept>(*other.kept_)) {}
ViewportCache& ViewportCache::operator=(const ViewportCache& other) {
  long_line = other.long_line;
  *kept_ = *other.kept_;
  return *this;
}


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
  std::erase_if(cache.kept().colours, [at](const ViewportCache::Kept::Colours& c) { return c.offset + layout_lookahead > at; });
  // A line that begins where the change does still begins there, with the
  // same colours, unless an LF now follows the CR before it.
  const bool begin_holds = !(at > 0 && at < display.size() && display[at - 1] == '\r' && display[at] == '\n');
  std::erase_if(cache.kept().chains,
                [&](const ViewportCache::Kept::Chain& c) { return at < c.begin || (at == c.begin && !begin_holds); });
  // The cursor's line keeps its start; its break is the first one from the
  // change on, past the change when that inserted none.
  if (cache.kept().display_line_known && at <= cache.kept().display_line_end) {
    if (at < cache.kept().display_line_start || (at == cache.kept().display_line_start && !begin_holds)) {
      cache.kept().display_line_known = false;
    } else if (span && span->old_end <= cache.kept().display_line_end &&
               std::none_of(display.begin() + static_cast<std::ptrdiff_t>(at),
                            display.begin() + static_cast<std::ptrdiff_t>(span->new_end),
                            [](char b) { return b == '\r' || b == '\n'; })) {
      cache.kept().display_line_end = cache.kept().display_line_end - span->old_end + span->new_end;
    } else {
      cache.kept().display_line_end = display_line_break_at(display, at);
    }
  }
  for (ViewportCache::Kept::Chain& chain : cache.kept().chains) {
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
bool found_again(ViewportCache::Kept::Chain& chain) {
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
  auto it = std::upper_bound(cache.kept().colours.begin(), cache.kept().colours.end(), offset,
                             [](std::size_t v, const ViewportCache::Kept::Colours& c) { return v < c.offset; });
  std::size_t from = 0;
  Attributes attributes;
  if (it != cache.kept().colours.begin()) {
    from = std::prev(it)->offset;
    attributes = std::prev(it)->attributes;
  }
  while (offset - from >= colours_spacing) {
    // A sequence that begins before the mark and ends after it counts
    // before it; no escape stands inside one, so nothing counts twice.
    const std::size_t mark = from + colours_spacing;
    attributes = colours_after(attributes, display, from, mark);
    it = std::next(cache.kept().colours.insert(it, {mark, attributes}));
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

  ViewportCache::Kept::Chain& chain(const Line& line) {
    auto& chains = cache.kept().chains;
    auto it = std::find_if(chains.begin(), chains.end(),
                           [&](const ViewportCache::Kept::Chain& c) { return c.begin == line.begin; });
    if (it != chains.end()) {
      // the most recently used last
      std::rotate(it, it + 1, chains.end());
      return chains.back();
    }
    if (chains.size() >= most_chains) chains.erase(chains.begin());
    ViewportCache::Kept::Chain fresh;
    fresh.begin = line.begin;
    fresh.starts.push_back({line.begin, colours_at(cache, display, line.begin), 0});
    chains.push_back(std::move(fresh));
    return chains.back();
  }

  // extends the chain until a row starts at or after `until`, or the line ends
  void extend(ViewportCache::Kept::Chain& chain, const Line& line, std::size_t until) {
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
    ViewportCache::Kept::Chain& c = chain(line);
    extend(c, line, no_limit);
    const std::size_t n = c.starts.size();
    const std::size_t from = n > wanted ? n - wanted : 0;
    rows = lay_out_line(display, c.starts[from], line.end, width, head(line.begin == 0 && from == 0)).rows;
    return from == 0;
  }
};

// the same collapsed paste, maybe moved with the text
bool same_paste(const CollapsedPaste& a, const CollapsedPaste& b) {
  return a.length == b.length && a.loading == b.loading && a.label == b.label;
}

}  // namespace

void note_edit(ViewportCache& cache, std::size_t text_offset) {
  cache.kept().changed_from = std::min(cache.kept().changed_from, text_offset);
  cache.kept().extent_known = false;
}

void note_edit(ViewportCache& cache, std::size_t at, std::size_t removed, std::size_t inserted) {
  if (removed == 0 && inserted == 0) return;
  ViewportCache::Kept::Change& c = cache.kept().change;
  if (cache.kept().changed_from == no_cursor) {
    c = {at, removed, inserted};
    cache.kept().extent_known = true;
  } else if (cache.kept().extent_known) {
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
  cache.kept().changed_from = std::min(cache.kept().changed_from, at);
}

void note_key(ViewportCache& cache, std::span<const TextChange> changes, const Document& doc,
              const CollapsedPastes& pastes_before, std::size_t cursor_before) {
  // the first collapsed paste added, dropped or changed, before and after the key
  const auto [was, is] =
      std::mismatch(pastes_before.begin(), pastes_before.end(), doc.pastes.begin(), doc.pastes.end(), same_paste);
  const bool moved_only = was == pastes_before.end() && is == doc.pastes.end();
  for (const TextChange& c : changes) {
    if (moved_only) {
      note_edit(cache, c.at, c.removed_size(), c.inserted);
    } else {
      note_edit(cache, c.at);
    }
  }
  if (moved_only) return;
  // A collapsed paste added or dropped need not hold the cursor or a change:
  // a read started over a "/clip" that stood before the cursor ends at it.
  // The collapsed pastes before the first that differs are the same ones and
  // every change before it is noted, so its start before or after the key is
  // early enough.
  std::size_t from = std::min(cursor_before, doc.cursor);
  if (was != pastes_before.end()) from = std::min(from, was->start);
  if (is != doc.pastes.end()) from = std::min(from, is->start);
  note_edit(cache, from);
}

namespace {

// The display text of this redraw: the text itself without pastes (no
// copy); with them the kept one, copied again only from where the text
// changed.
std::string_view display_of(ViewportCache& cache, std::string_view text, std::size_t cursor,
                            const CollapsedPastes& pastes) {
  ViewportCache::Kept& kept = cache.kept();
  if (pastes.empty()) {
    if (kept.has_display) {
      kept.display = std::string();
      kept.has_display = false;
    }
    return text;
  }
  if (!kept.has_display) {
    kept.display = build_display_text(text, cursor, pastes).text;
  } else if (kept.changed_from != no_cursor) {
    update_display_text(kept.display, text, pastes, kept.changed_from);
  }
  kept.has_display = true;
  return kept.display;
}

// Drops what the changes noted since the last redraw made stale, or all of
// it for another width or prompt.
void forget_what_changed(ViewportCache& cache, std::string_view display, std::string_view prompt,
                         std::string_view text, const CollapsedPastes& pastes, std::size_t width) {
  ViewportCache::Kept& kept = cache.kept();
  const std::size_t size = display.size();
  if (!kept.used || kept.width != width || kept.prompt != prompt) {
    kept.used = true;
    kept.width = width;
    kept.prompt = std::string(prompt);
    kept.colours.clear();
    kept.chains.clear();
    kept.display_line_known = false;
  } else if (kept.changed_from != no_cursor) {
    const std::size_t from = display_change_start(text, pastes, kept.changed_from);
    std::optional<Span> span;
    if (kept.extent_known) {
      // past the change the display text is the one of the last redraw,
      // moved by the change's size
      const std::size_t new_end = display_change_end(text, pastes, kept.change.at + kept.change.inserted);
      const std::size_t same = size - std::min(new_end, size);
      if (new_end >= from && kept.display_size >= same && kept.display_size - same >= from) {
        span = Span{from, kept.display_size - same, new_end};
      }
    }
    forget_from(cache, display, from, span);
  }
  kept.changed_from = no_cursor;
  kept.extent_known = false;
  kept.display_size = size;
}

// The rows gathered around the cursor, before the cut to the height.
struct Gathered {
  std::deque<std::string> rows;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 1;
};

// The cursor's line: the rows from a little above the cursor's row to
// enough below it. A long line is laid out from a kept row start.
struct CursorLine {
  Line line;
  std::size_t from_row = 0;  // the line's first row laid out
  bool complete = true;      // laid out to its end
};
CursorLine lay_out_cursor_line(Context& ctx, std::size_t display_cursor, std::size_t wanted, Gathered& out) {
  ViewportCache::Kept& kept = ctx.cache.kept();
  const std::string_view display = ctx.display;
  // Found again only when the cursor left the line: a long line is long to search.
  if (!kept.display_line_known || display_cursor < kept.display_line_start || display_cursor > kept.display_line_end) {
    kept.display_line_start = display_line_start(display, display_cursor);
    kept.display_line_end = display_line_break_at(display, kept.display_line_start);
    kept.display_line_known = true;
  }
  const Line line{kept.display_line_start, kept.display_line_end};
  LineRows laid;
  std::size_t from = 0;
  if (line.end - line.begin < ctx.cache.long_line) {
    laid = lay_out_line(display, {line.begin, colours_at(ctx.cache, display, line.begin), 0}, line.end, ctx.width,
                        ctx.head(line.begin == 0), display_cursor);
  } else {
    ViewportCache::Kept::Chain& chain = ctx.chain(line);
    ctx.extend(chain, line, display_cursor);
    // Laid out from a row before the last one starting before the cursor:
    // a cursor at a row's start may show at the end of the row before it.
    const auto after = std::lower_bound(chain.starts.begin() + 1, chain.starts.end(), display_cursor,
                                        [](const RowStart& s, std::size_t v) { return s.offset < v; });
    const auto last_before = static_cast<std::size_t>(after - chain.starts.begin()) - 1;
    from = last_before > wanted ? last_before - wanted : 0;
    laid = lay_out_line(display, chain.starts[from], line.end, ctx.width, ctx.head(line.begin == 0 && from == 0),
                        display_cursor, last_before - from + 2 + wanted);
  }
  out.rows.assign(std::make_move_iterator(laid.rows.begin()), std::make_move_iterator(laid.rows.end()));
  out.cursor_row = laid.cursor_row.value_or(0);
  out.cursor_col = laid.cursor_col;
  return {line, from, laid.complete};
}

// Lines above, until the cursor's row has enough rows above it or the top
// (with the prompt's rows) is reached: true when it was.
bool add_lines_above(Context& ctx, std::size_t top, std::size_t wanted, Gathered& out) {
  const std::string_view display = ctx.display;
  while (out.cursor_row + 1 < wanted) {
    if (top == 0) {
      // the prompt's rows but the last, which the first line shares
      out.rows.insert(out.rows.begin(), ctx.prompt.rows.begin(), ctx.prompt.rows.end() - 1);
      out.cursor_row += ctx.prompt.rows.size() - 1;
      return true;
    }
    std::size_t end = top - 1;
    if (display[end] == '\n' && end > 0 && display[end - 1] == '\r') --end;
    const Line above{display_line_start(display, end), end};
    std::vector<std::string> part;
    const bool whole = ctx.last_rows(above, wanted - 1 - out.cursor_row, part);
    out.rows.insert(out.rows.begin(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    out.cursor_row += part.size();
    if (!whole) return false;
    top = above.begin;
  }
  return false;
}

// Near the top of the frame the window reaches below the cursor's row.
void add_lines_below(Context& ctx, std::size_t end, std::size_t wanted, Gathered& out) {
  const std::string_view display = ctx.display;
  while (out.rows.size() < wanted && end < display.size()) {
    const std::size_t next = next_display_line_start(display, end);
    const Line below{next, display_line_break_at(display, next)};
    LineRows part = lay_out_line(display, {next, colours_at(ctx.cache, display, next), 0}, below.end, ctx.width,
                                 LineHead{}, no_cursor, wanted - out.rows.size());
    out.rows.insert(out.rows.end(), std::make_move_iterator(part.rows.begin()),
                    std::make_move_iterator(part.rows.end()));
    end = below.end;
  }
}

// the rows around the cursor that fit the height, as fit_to_height picks them
Frame cut_to_height(Gathered& gathered, std::size_t wanted) {
  const std::size_t first = gathered.cursor_row + 1 > wanted ? gathered.cursor_row + 1 - wanted : 0;
  const std::size_t last = std::min(first + wanted, gathered.rows.size());
  Frame out;
  out.rows.assign(std::make_move_iterator(gathered.rows.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(gathered.rows.begin() + static_cast<std::ptrdiff_t>(last)));
  out.cursor_row = gathered.cursor_row - first;
  out.cursor_col = gathered.cursor_col;
  return out;
}

}  // namespace

Frame build_visible_frame(ViewportCache& cache, std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  // as fit_to_height: a zero height still shows the cursor's row
  const std::size_t wanted = std::max<std::size_t>(height, 1);
  const std::string_view display = display_of(cache, text, cursor, pastes);
  const std::size_t display_cursor = pastes.empty() ? std::min(cursor, text.size())
                                                    : input::display_cursor(text, cursor, pastes);
  forget_what_changed(cache, display, prompt, text, pastes, width);

  const PromptRows prompt_rows = lay_out_prompt(prompt, width);
  Context ctx{cache, display, width, prompt_rows};
  Gathered gathered;
  const CursorLine cursor_line = lay_out_cursor_line(ctx, display_cursor, wanted, gathered);
  const bool at_top = cursor_line.from_row == 0 && add_lines_above(ctx, cursor_line.line.begin, wanted, gathered);
  if (at_top && cursor_line.complete) add_lines_below(ctx, cursor_line.line.end, wanted, gathered);
  return cut_to_height(gathered, wanted);
}

Frame build_visible_frame(std::string_view prompt, std::string_view text, std::size_t cursor,
                          const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  ViewportCache cache;
  return build_visible_frame(cache, prompt, text, cursor, pastes, width, height);
}

}  // namespace input

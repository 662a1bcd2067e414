// The visible frame is laid out from the lines around the cursor only; it must
// be byte for byte the whole frame cut to the height.
#include "input/render/viewport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/paste.h"
#include "input/document/paste_label.h"
#include "input/render/display_text.h"
#include "input/render/screen.h"

namespace input {
namespace {

const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// The straightforward computation: the whole display text, the whole frame,
// then the cut.
Frame whole_then_cut(std::string_view prompt, std::string_view text, std::size_t cursor,
                     const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  const DisplayText display = build_display_text(text, cursor, pastes);
  return fit_to_height(build_frame(prompt, display.text, display.cursor, width), height);
}

std::string describe(std::string_view prompt, std::string_view text, std::size_t cursor,
                     const CollapsedPastes& pastes, std::size_t width, std::size_t height) {
  std::string out = "prompt " + testing::PrintToString(std::string(prompt)) + " text " +
                    testing::PrintToString(std::string(text)) + " cursor " + std::to_string(cursor) + " width " +
                    std::to_string(width) + " height " + std::to_string(height) + " pastes";
  for (const auto& r : pastes) out += " {" + std::to_string(r.start) + "," + std::to_string(r.length) + "}";
  return out;
}

// the visible frame is the whole frame cut to the height; a difference is
// described whole
testing::AssertionResult same_as_whole_cut(std::string_view prompt, std::string_view text, std::size_t cursor,
                                           const CollapsedPastes& pastes, std::size_t width, std::size_t height,
                                           std::string_view name = {}) {
  const Frame want = whole_then_cut(prompt, text, cursor, pastes, width, height);
  const Frame got = build_visible_frame(prompt, text, cursor, pastes, width, height);
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << name << ": " << describe(prompt, text, cursor, pastes, width, height)
                                     << "\n got rows " << testing::PrintToString(got.rows) << " cursor "
                                     << got.cursor_row << "," << got.cursor_col << "\nwant rows "
                                     << testing::PrintToString(want.rows) << " cursor " << want.cursor_row << ","
                                     << want.cursor_col;
}

std::string lines(int count, std::string_view line) {
  std::string out;
  for (int k = 0; k < count; ++k) out.append(line).append("\n");
  return out;
}

TEST(VisibleFrame, NamedCasesMatchTheWholeFrameCut) {
  const std::string forty = lines(40, "the quick brown fox");
  const std::string long_line(700, 'x');
  const std::string words = [] {
    std::string s;
    for (int k = 0; k < 120; ++k) s += "word" + std::to_string(k) + " ";
    return s;
  }();
  struct {
    std::string_view name;
    std::string prompt;
    std::string text;
    std::size_t cursor;
    std::size_t width;
    std::size_t height;
  } cases[] = {
      {"empty", "> ", "", 0, 80, 24},
      {"empty prompt and text, height 0", "", "", 0, 10, 0},
      {"cursor at the end of many lines", "> ", forty, forty.size(), 80, 5},
      {"cursor near the top shows rows below it", "> ", forty, 3, 80, 5},
      {"cursor on the first line", "> ", forty, 0, 80, 5},
      {"height 0 shows the cursor's row", "> ", forty, 50, 80, 0},
      {"height exactly the row count", "> ", lines(4, "ab"), 3, 80, 5},
      {"colour carried into the window", "> ", "\x1b[1;31m" + forty, 500, 80, 4},
      {"colour reset before the window", "> ", "\x1b[2m" + lines(3, "a") + "\x1b[0m" + forty, 500, 80, 4},
      {"colour set on the cursor's line", "> ", forty + "\x1b[94mblue\nmore", 10000, 10, 2},
      {"sequence holding line breaks", "> ", lines(10, "a") + "\x1b[1\n2\n3m" + lines(10, "b"), 10000, 80, 3},
      {"sequence holding line breaks, cursor in it", "> ", lines(10, "a") + "\x1b[1\n2\n3m" + lines(10, "b"), 23, 80,
       3},
      {"unterminated sequence swallows the rest", "> ", lines(10, "a") + "\x1b[12\n\n\n\n", 10000, 80, 3},
      {"escape then escape-bracket", "> ", lines(5, "a") + "\x1b[\x1b[\x1b[1\nm\n" + lines(5, "b"), 10000, 80, 3},
      {"cursor between CR and LF", "> ", "a\r\nb\r\nc\r\nd", 4, 80, 2},
      {"lone CRs break lines", "> ", "a\rb\rc\rd\re", 6, 80, 2},
      {"one long line, cursor in the middle", "> ", long_line, 350, 10, 5},
      {"one long line of words, cursor in the middle", "> ", words, 400, 17, 6},
      {"long line above a short one", "> ", long_line + "\nshort", 10000, 10, 5},
      {"one long line, cursor at its start", "> ", long_line, 0, 10, 5},
      {"long line of words below the cursor", "> ", "ab\n" + words, 1, 12, 7},
      {"long line below, joiners and a sequence at the cuts", "> ",
       "ab\n" + [] {
         std::string s;
         for (int k = 0; k < 60; ++k) s += "x\xe2\x80\x8dyz \x1b[1;3 2mq\xcc\x81 ";
         return s;
       }(),
       1, 10, 9},
      {"prompt of two rows", "first\n> ", lines(3, "ab"), 0, 80, 2},
      {"prompt wider than the width", std::string(25, 'p'), lines(3, "ab"), 1, 10, 3},
      {"cursor beyond the text", "> ", lines(30, "ab"), 10000, 80, 4},
      {"the largest height", "> ", lines(30, "ab") + long_line, 5, 10, std::numeric_limits<std::size_t>::max()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(same_as_whole_cut(c.prompt, c.text, c.cursor, {}, c.width, c.height, c.name));
  }
}

TEST(VisibleFrame, CollapsedPastesMatchTheWholeFrameCut) {
  const std::string pasted = lines(20, "pasted line with some words in it");
  std::string text = lines(30, "before") + pasted + lines(30, "after");
  const std::size_t start = 30 * 7;
  const CollapsedPastes pastes = {{start, pasted.size(), paste_label(pasted)}};
  for (std::size_t cursor : {std::size_t{0}, start - 1, start, start + 5, start + pasted.size(),
                             start + pasted.size() + 8, text.size()}) {
    for (std::size_t height : {1, 3, 24}) ASSERT_TRUE(same_as_whole_cut("> ", text, cursor, pastes, 40, height));
  }
  // a label that leaves a colour on carries it into the lines below
  const CollapsedPastes open_colour = {{start, pasted.size(), "\x1b[1;33m[paste"}};
  ASSERT_TRUE(same_as_whole_cut("> ", text, text.size(), open_colour, 40, 5));
  ASSERT_TRUE(same_as_whole_cut("> ", text, start + pasted.size() + 20, open_colour, 40, 5));
}

// Pieces for every path of the layout: words and spaces for word wrap,
// multibyte, wide and pictographic graphemes, joiners and marks, every line
// break, tabs, control bytes, colour sequences that carry over, other and
// unterminated sequences, invalid bytes.
const std::vector<std::string> pieces = {
    "a", "word", "longerword", " ", " ", "  ", "\n", "\n", "\n", "\r", "\r\n", "\t",
    "\xc3\xa9",                                          // é
    "e\xcc\x81",                                         // e + U+0301
    "\xe4\xb8\xad\xe6\x96\x87",                          // 中文
    "\xf0\x9f\x98\x80",                                  // emoji
    "\xe2\x9d\xa4\xef\xb8\x8f",                          // heart + U+FE0F
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",      // man + joiner + woman
    "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",                  // flag
    "\xe2\x80\x8d", "\xcc\x81",
    "\x01", "\x7f", "\x1b", "\x1bx",
    "\x1b[1;31m", "\x1b[0m", "\x1b[m", "\x1b[2m", "\x1b[22m", "\x1b[94m", "\x1b[39m", "\x1b[1;0;33m",
    "\x1b[2J", "\x1b[12", "\x1b[", "\x1b[1\n2m", "\x1b[3\r\n",
    "\x80", "\xff", "\xc3",
    "\xc2\x9b", "\xc2\x85", "\x1b[?25l", "\x1b[38;5;1m", "\x1b[41m", "\x1b[31;4m",
};

std::size_t uniform(std::mt19937& rng, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(rng);
}

std::string random_text(std::mt19937& rng) {
  // mostly short texts, some long enough for many windows
  const std::size_t max = uniform(rng, 0, 9) < 7 ? 60 : 400;
  const std::size_t n = uniform(rng, 0, max);
  std::string text;
  for (std::size_t k = 0; k < n; ++k) {
    text += pieces[uniform(rng, 0, pieces.size() - 1)];
    // a long word now and then, to wrap by grapheme
    if (uniform(rng, 0, 150) == 0) text += std::string(130, 'z');
  }
  return text;
}

CollapsedPastes random_pastes(std::mt19937& rng, std::string_view text) {
  static const std::string labels[] = {
      std::string(loading_label), paste_label(std::string(200, 'p')), "\x1b[1;32m[open colour",
      "\x1b[1m[two\nlines]\x1b[0m", ""};
  CollapsedPastes pastes;
  const std::size_t count = uniform(rng, 0, 9) < 6 ? 0 : uniform(rng, 1, 3);
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && at <= text.size(); ++k) {
    const std::size_t start = uniform(rng, at, text.size());
    const std::size_t length = uniform(rng, 0, std::min<std::size_t>(text.size() - start, 200));
    pastes.push_back({start, length, labels[uniform(rng, 0, std::size(labels) - 1)]});
    at = start + length;
  }
  return pastes;
}

std::size_t random_cursor(std::mt19937& rng, std::string_view text) {
  switch (uniform(rng, 0, 5)) {
    case 0:
      return text.size();
    case 1:
      return 0;
    case 2: {
      // next to a line break or an escape
      std::vector<std::size_t> near;
      for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] == '\n' || text[p] == '\r' || text[p] == '\x1b') near.push_back(p + 1);
      }
      if (!near.empty()) return near[uniform(rng, 0, near.size() - 1)];
      return text.size();
    }
    default:
      return uniform(rng, 0, text.size() + 1);
  }
}

TEST(VisibleFrame, RandomTextsMatchTheWholeFrameCut) {
  const std::string prompts[] = {"", "> ", "\x1b[1m>>\x1b[0m ", "\x1b[31mred ", "two\nrows> ", std::string(14, 'p')};
  std::mt19937 rng(424242);
  for (int round = 0; round < 6000; ++round) {
    const std::string text = random_text(rng);
    const CollapsedPastes pastes = random_pastes(rng, text);
    const std::string& prompt = prompts[uniform(rng, 0, std::size(prompts) - 1)];
    // now and then a window narrower than a tab and a prompt
    const std::size_t width = uniform(rng, 0, 19) == 0 ? uniform(rng, 1, 9) : uniform(rng, 10, 120);
    const std::size_t height = uniform(rng, 0, 30);
    const std::size_t cursor = random_cursor(rng, text);
    ASSERT_TRUE(same_as_whole_cut(prompt, text, cursor, pastes, width, height)) << "round " << round;
  }
}

TEST(VisibleFrame, EveryCursorOfSomeTextsMatches) {
  // all cursors of a few texts, at narrow widths and small heights
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    const std::string text = random_text(rng);
    const CollapsedPastes pastes = random_pastes(rng, text);
    const std::size_t width = uniform(rng, 1, 30);
    const std::size_t height = uniform(rng, 0, 6);
    for (std::size_t cursor = 0; cursor <= text.size(); ++cursor) {
      ASSERT_TRUE(same_as_whole_cut("> ", text, cursor, pastes, width, height)) << "round " << round;
    }
  }
}

// The frames of one run, with the text edited between them: what the
// viewport keeps from frame to frame (where the rows of long lines begin, the
// colours at line starts, the display text) must never show in a frame.
// Lines count as long from a few bytes on, so that every redraw goes through
// what is kept. Changes are noted with their extent mostly, so that the rows
// past them are found again; now and then several come between two frames.
TEST(VisibleFrame, EditsBetweenFramesMatchTheWholeFrameCut) {
  std::mt19937 rng(90210);
  const std::string prompts[] = {"> ", "", "two\nrows> "};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // long lines of words, and now and then a break or any other piece
    const std::size_t n = uniform(rng, 0, 600);
    const std::size_t others = uniform(rng, 2, 12);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t pick = uniform(rng, 0, others);
      text += pick < 2 ? std::string(pick < 1 ? "word " : "ab ") : pick == 2 ? std::string("xyzzy")
                                                                              : pieces[uniform(rng, 0, pieces.size() - 1)];
    }
    Document buffer{text, text.size()};
    CollapsedPastes& pastes = buffer.pastes = random_pastes(rng, buffer.text);
    ViewportCache cache;
    cache.long_line = uniform(rng, 1, 80);
    const std::string& prompt = prompts[uniform(rng, 0, std::size(prompts) - 1)];
    // now and then narrower than a tab: its spaces then span rows
    auto any_width = [&] { return uniform(rng, 0, 4) == 0 ? uniform(rng, 1, 9) : uniform(rng, 10, 40); };
    std::size_t width = any_width();
    std::size_t height = uniform(rng, 1, 12);
    const bool with_extent = uniform(rng, 0, 4) > 0;
    auto note = [&](std::size_t at, std::size_t removed, std::size_t inserted) {
      if (with_extent) {
        note_edit(cache, at, removed, inserted);
      } else {
        note_edit(cache, at);
      }
    };
    for (int step = 0; step < 40; ++step) {
      const std::size_t changes = uniform(rng, 0, 2) == 0 ? uniform(rng, 2, 4) : 1;
      for (std::size_t change = 0; change < changes; ++change) {
        const std::size_t size = buffer.text.size();
        switch (uniform(rng, 0, 10)) {
          case 0:
          case 1:
          case 2: {
            // typing somewhere
            buffer.cursor = uniform(rng, 0, 3) == 0 ? uniform(rng, 0, size) : std::min(buffer.cursor, size);
            const std::string& piece = pieces[uniform(rng, 0, pieces.size() - 1)];
            note(buffer.cursor, 0, piece.size());
            insert_at_cursor(buffer, piece);
            break;
          }
          case 3:
          case 4: {
            // a deletion that cuts no paste
            const std::size_t a = uniform(rng, 0, size);
            const std::size_t b = std::min(size, a + uniform(rng, 0, 30));
            if (first_overlap(buffer, a, b)) break;
            note(a, b - a, 0);
            erase_range(buffer, a, b);
            buffer.cursor = std::min(buffer.cursor, buffer.text.size());
            break;
          }
          case 5: {
            // a few bytes replaced, noted as one change
            const std::size_t a = uniform(rng, 0, size);
            const std::size_t b = std::min(size, a + uniform(rng, 0, 8));
            if (first_overlap(buffer, a, b)) break;
            const std::string& piece = pieces[uniform(rng, 0, pieces.size() - 1)];
            note(a, b - a, piece.size());
            erase_range(buffer, a, b);
            buffer.cursor = a;
            insert_at_cursor(buffer, piece);
            break;
          }
          case 6:
            // a label that changes, as a loading collapsed paste's does
            if (!pastes.empty()) {
              CollapsedPaste& r = pastes[uniform(rng, 0, pastes.size() - 1)];
              r.label = r.label == loading_label ? "\x1b[1m[done]" : std::string(loading_label);
              note_edit(cache, r.start);
            }
            break;
          case 7:
            // a resize
            if (uniform(rng, 0, 3) == 0) width = any_width();
            else height = uniform(rng, 1, 12);
            break;
          default:
            // a move
            buffer.cursor = random_cursor(rng, buffer.text);
            break;
        }
      }
      const Frame want = whole_then_cut(prompt, buffer.text, buffer.cursor, pastes, width, height);
      const Frame got = build_visible_frame(cache, prompt, buffer.text, buffer.cursor, pastes, width, height);
      const std::string what = "round " + std::to_string(round) + " step " + std::to_string(step) + ": " +
                               describe(prompt, buffer.text, buffer.cursor, pastes, width, height);
      ASSERT_EQ(got.rows, want.rows) << what;
      ASSERT_EQ(got.cursor_row, want.cursor_row) << what;
      ASSERT_EQ(got.cursor_col, want.cursor_col) << what;
    }
  }
}

// A change right at a line's start: the line begins there still, unless an
// LF now follows the CR before it. Each change noted with its extent and
// without, the cursor on the line before and after.
TEST(VisibleFrame, ChangesAtALineStartMatchTheWholeFrameCut) {
  const std::string words = "cd ef gh ij kl mn op qr st uv wx yz ";
  struct {
    std::string_view name;
    std::string text;
    std::size_t at;
    std::size_t removed;
    std::string inserted;
  } cases[] = {
      {"a letter typed after a lone CR", "ab\r" + words, 3, 0, "x"},
      {"an LF typed after a lone CR", "ab\r" + words, 3, 0, "\n"},
      {"a letter deleted between a CR and an LF", "ab\rX\n" + words, 3, 1, ""},
      {"a letter typed at the text's start", words + "\n" + words, 0, 0, "x"},
      // the rows after the prompt's are no rows of their own
      {"the first row's letters typed at the text's start", std::string(200, 'a'), 0, 0, std::string(10, 'b')},
      {"a line break deleted", "ab\n" + words + "\n" + words, 2, 1, ""},
      // the short line's one row reached its end: now it goes on
      {"a line break deleted under a one-row line", "ab\n" + words + words + words, 2, 1, ""},
  };
  for (const auto& c : cases) {
    for (const bool extent : {true, false}) {
      for (const std::size_t cursor : {c.at, c.text.size()}) {
        ViewportCache cache;
        cache.long_line = 1;
        Document buffer{c.text, cursor};
        (void)build_visible_frame(cache, "> ", buffer.text, buffer.cursor, {}, 12, 4);
        if (extent) {
          note_edit(cache, c.at, c.removed, c.inserted.size());
        } else {
          note_edit(cache, c.at);
        }
        buffer.text.replace(c.at, c.removed, c.inserted);
        for (const std::size_t after : {c.at, c.at + c.inserted.size(), buffer.text.size()}) {
          const Frame want = whole_then_cut("> ", buffer.text, after, {}, 12, 4);
          ASSERT_EQ(build_visible_frame(cache, "> ", buffer.text, after, {}, 12, 4), want)
              << c.name << (extent ? " with its extent" : "") << ", cursor " << cursor << " then " << after;
        }
      }
    }
  }
}

// The colours in force are kept every few KB of the text: a frame far down
// a long text starts from them, also after a change above it. A colour
// sequence stands across each 4 KB boundary, beginning a few bytes before it.
TEST(VisibleFrame, ColoursKeptAlongTheTextMatchTheWholeFrameCut) {
  const std::string_view colours[] = {"\x1b[1m", "\x1b[33m", "\x1b[2;94m", "\x1b[22m", "\x1b[0m", "\x1b[31;1m"};
  const std::string_view words = "the quick brown fox jumps over the lazy dog ";
  std::string text;
  for (std::size_t j = 1; j <= 12; ++j) {
    const std::size_t at = j * 4096 - 1 - j % 5;
    for (std::size_t k = 0; text.size() < at; ++k) text += (k % 80 == 79) ? '\n' : words[text.size() % words.size()];
    text += colours[j % std::size(colours)];
  }
  text += lines(20, "last lines");
  ViewportCache cache;
  Document buffer{text, 0};
  for (std::size_t cursor = 4000; cursor < text.size(); cursor += 2900) {
    ASSERT_EQ(build_visible_frame(cache, "> ", buffer.text, cursor, {}, 30, 6),
              whole_then_cut("> ", buffer.text, cursor, {}, 30, 6))
        << cursor;
  }
  // a colour turned off above the window
  note_edit(cache, 9000, 0, 3);
  buffer.text.insert(9000, "\x1b[m");
  ASSERT_EQ(build_visible_frame(cache, "> ", buffer.text, buffer.text.size(), {}, 30, 6),
            whole_then_cut("> ", buffer.text, buffer.text.size(), {}, 30, 6));
}

// A paste at a change's start stays before a deletion but goes after an
// insertion: either way its label counts as part of the change.
TEST(VisibleFrame, PastesAtAChangeMatchTheWholeFrameCut) {
  const std::string text = "abc" + lines(1, "de fg hi jk lm no pq rs tu vw xy z") + "end";
  for (const std::size_t length : {0, 2}) {
    ViewportCache cache;
    cache.long_line = 1;
    Document buffer{text, 0, {{0, length, "[pasted\ntwo lines]"}, {5 + length, 0, "<e>"}}};
    const CollapsedPastes& pastes = buffer.pastes;
    (void)build_visible_frame(cache, "> ", buffer.text, buffer.cursor, pastes, 12, 5);
    // a deletion from the first paste's end, then a letter typed there
    note_edit(cache, length, 3, 0);
    erase_range(buffer, length, length + 3);
    buffer.cursor = length;
    note_edit(cache, length, 0, 1);
    insert_at_cursor(buffer, "x");
    for (const std::size_t cursor : {std::size_t{0}, length + 1, buffer.text.size()}) {
      ASSERT_EQ(build_visible_frame(cache, "> ", buffer.text, cursor, pastes, 12, 5),
                whole_then_cut("> ", buffer.text, cursor, pastes, 12, 5))
          << "length " << length << " cursor " << cursor;
    }
    // and a letter typed at the empty paste
    note_edit(cache, pastes[1].start, 0, 1);
    buffer.cursor = pastes[1].start;
    insert_at_cursor(buffer, "y");
    ASSERT_EQ(build_visible_frame(cache, "> ", buffer.text, buffer.text.size(), pastes, 12, 5),
              whole_then_cut("> ", buffer.text, buffer.text.size(), pastes, 12, 5))
        << "length " << length;
  }
}

// A tab right after a prompt that ends at the width spills onto the second
// row, which then begins at offset 0 too: only the first row is the prompt's.
TEST(VisibleFrame, ATabSpilledOntoTheSecondRowIsNoPromptRow) {
  const std::string prompt = "> abcdefg";
  const std::string text = "\t\tab cd ef gh ij kl mn op qr st uv wx yz";
  for (std::size_t height = 1; height <= 6; ++height) {
    for (std::size_t cursor = 0; cursor <= text.size(); ++cursor) {
      ViewportCache cache;
      cache.long_line = 1;
      const Frame want = whole_then_cut(prompt, text, cursor, {}, 10, height);
      const Frame got = build_visible_frame(cache, prompt, text, cursor, {}, 10, height);
      ASSERT_EQ(got, want) << "height " << height << " cursor " << cursor;
    }
  }
}

// A row that wraps back to a space and spills again at once decides where
// it begins by the width of the grapheme after it, which can be far longer
// than a colour sequence: a change at that grapheme's end, past where the
// rows before it were decided otherwise, moves where they begin. Shown from
// the line after it, whose frame starts with the long line's last rows.
TEST(VisibleFrame, AChangeAtTheEndOfALongGraphemeMovesTheRowsBeforeIt) {
  std::string marks;
  for (int k = 0; k < 30; ++k) marks += "\u0301";
  // The tab ends at the same column wherever the wrap puts it, so the
  // grapheme spills from both rows; once it is zero columns wide, the space
  // after it fits and becomes the wrap point.
  const std::string head = "x \tab\t";
  const std::string joined = "\u200d\u4e2d";
  const std::string text = head + marks + joined + " " + std::string(40, 'z') + "\nend";
  const std::size_t at = head.size() + marks.size();
  for (const bool extent : {true, false}) {
    for (std::size_t height = 1; height <= 9; ++height) {
      ViewportCache cache;
      cache.long_line = 1;
      Document buffer{text, text.size()};
      ASSERT_EQ(build_visible_frame(cache, "", buffer.text, buffer.cursor, {}, 9, height),
                whole_then_cut("", buffer.text, buffer.cursor, {}, 9, height));
      if (extent) {
        note_edit(cache, at, joined.size(), 0);
      } else {
        note_edit(cache, at);
      }
      buffer.text.erase(at, joined.size());
      ASSERT_EQ(build_visible_frame(cache, "", buffer.text, buffer.text.size(), {}, 9, height),
                whole_then_cut("", buffer.text, buffer.text.size(), {}, 9, height))
          << (extent ? "with its extent, " : "") << "height " << height;
    }
  }
}

// A key's collapsed pastes added or dropped are noted wherever they stand,
// not only where its changes and the cursor are. A read started by a key that
// inserts nothing over a "/clip" already before the cursor (as a failed read
// leaves it) has its placeholder end at the cursor; a read dropped with its
// placeholder kept as text lies before a letter typed further on the line.
// A long paste before or after keeps the display text from frame to frame.
TEST(VisibleFrame, CollapsedPastesAddedOrDroppedBeforeAKeysChangesMatchTheWholeFrameCut) {
  const std::string pasted(150, 'p');
  const std::string clip(clip_command);
  auto start_read = [](Document& doc) {
    ASSERT_TRUE(clip_command_before_cursor(doc));
    ASSERT_TRUE(mark_placeholder(doc, doc.cursor - clip_command.size(), clip_command.size()));
  };
  auto drop_read_and_type = [](Document& doc) {
    const auto index = find_loading_placeholder(doc);
    ASSERT_TRUE(index.has_value());
    remove_collapsed_paste(doc, *index);
    insert_at_cursor(doc, "x");
  };
  struct {
    std::string_view name;
    std::string text;
    std::size_t cursor;
    std::size_t paste_at;
    std::size_t read_at;  // a read in flight before the key, over "/clip" there
    void (*key)(Document&);
  } cases[] = {
      {"a read started over \"/clip\" before the cursor, a paste after it", clip + pasted, 5, 5, no_cursor,
       start_read},
      {"a read started over \"/clip\" before the cursor, a paste before it", pasted + " " + clip,
       pasted.size() + 6, 0, no_cursor, start_read},
      {"a read started over \"/clip\" on a second line", pasted + "\n" + clip + "\nend", pasted.size() + 6, 0,
       no_cursor, start_read},
      {"a read dropped, its placeholder kept, a letter typed past it", clip + " ab cd\n" + pasted, 8, 12, 0,
       drop_read_and_type},
      {"a read dropped, its placeholder kept, a letter typed past a paste after it", clip + pasted + " ab",
       pasted.size() + 8, 5, 0, drop_read_and_type},
  };
  for (const auto& c : cases) {
    for (const std::size_t long_line : {std::size_t{1}, std::size_t{4096}}) {
      for (std::size_t height = 1; height <= 5; ++height) {
        ViewportCache cache;
        cache.long_line = long_line;
        Document doc{c.text, c.cursor};
        add_collapsed_paste(doc, c.paste_at, pasted.size(), paste_label(pasted));
        if (c.read_at != no_cursor) {
          ASSERT_TRUE(mark_placeholder(doc, c.read_at, clip_command.size()));
        }
        ASSERT_EQ(build_visible_frame(cache, "> ", doc.text, doc.cursor, doc.pastes, 12, height),
                  whole_then_cut("> ", doc.text, doc.cursor, doc.pastes, 12, height));
        const CollapsedPastes before = doc.pastes;
        const std::size_t cursor_before = doc.cursor;
        doc.changes.clear();
        c.key(doc);
        note_key(cache, take_changes(doc), doc, before, cursor_before);
        ASSERT_EQ(build_visible_frame(cache, "> ", doc.text, doc.cursor, doc.pastes, 12, height),
                  whole_then_cut("> ", doc.text, doc.cursor, doc.pastes, 12, height))
            << c.name << ", long lines from " << long_line << ", height " << height;
      }
    }
  }
}

}  // namespace
}  // namespace input

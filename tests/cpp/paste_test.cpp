#include "input/document/paste.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/document/editing.h"
#include "input/document/paste_label.h"
#include "input/text/text_units.h"

namespace {

using input::CollapsedPaste;
using input::CollapsedPastes;
using input::Document;
using input::land_paste;
using input::loading_paste;

TEST(NormalizeLineEnds, CrLfAndLoneCrBecomeLf) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"\r\n\r\n", "\n\n"},
      {"a\n\nb", "a\n\nb"},
  };
  for (const auto& c : cases) {
    std::string text{c.in};
    input::normalize_line_ends(text);
    EXPECT_EQ(text, c.want) << "in: " << testing::PrintToString(std::string(c.in));
  }
}

// "ab[...]cd" with the placeholder at 2, its loading collapsed paste, and the given cursor.
Document placeholder_in_abcd(std::size_t cursor) { return Document{"ab[...]cd", cursor, {loading_paste(2, 5)}}; }

TEST(LandPaste, CursorAroundThePlaceholder) {
  const struct {
    std::string_view name;
    std::size_t cursor;
    std::string_view pasted;
    std::size_t want;
  } cases[] = {
      {"before it stays", 1, "hello", 1},
      {"at its start goes after the text", 2, "hello", 7},
      {"inside goes after the text", 4, "hello", 7},
      {"right after it goes after the text", 7, "hello", 7},
      {"further on moves by the size change", 8, "hello", 8},
      {"at the end moves by the size change", 9, "hi", 6},
      {"empty paste: after it goes to its start", 7, "", 2},
      {"empty paste: further on moves back", 9, "", 4},
  };
  for (const auto& c : cases) {
    Document doc = placeholder_in_abcd(c.cursor);
    land_paste(doc, 2, 5, std::string(c.pasted));
    EXPECT_EQ(doc.text, "ab" + std::string(c.pasted) + "cd") << c.name;
    EXPECT_EQ(doc.cursor, c.want) << c.name;
    EXPECT_TRUE(doc.pastes.empty()) << c.name;
  }
}

TEST(LandPaste, OtherCollapsedPastesKeepTheirBytes) {
  // "L" is a long paste before the placeholder, "R" one after it
  const std::string left(130, 'L');
  const std::string right(125, 'R');
  Document doc{left + "-[...]-" + right, 0,
               {
                   {0, 130, "left"},
                   loading_paste(131, 5),
                   {137, 125, "right"},
               }};
  land_paste(doc, 131, 5, "0123456789");

  ASSERT_EQ(doc.text, left + "-0123456789-" + right);
  const CollapsedPastes want{{0, 130, "left"}, {142, 125, "right"}};
  EXPECT_EQ(doc.pastes, want);
  EXPECT_EQ(doc.text.substr(doc.pastes[1].start, doc.pastes[1].length), right);
}

TEST(MarkPlaceholder, TheLoadingCollapsedPasteMovesWithEditsAndIsOneUnit) {
  Document doc{"ab[...]cd", 7, {{0, 1, "A"}}};
  ASSERT_TRUE(input::mark_placeholder(doc, 2, 5));
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 1, "A"}, loading_paste(2, 5)}));
  // text typed before it moves it; the landing goes where it now is
  doc.cursor = 1;
  input::insert_at_cursor(doc, "xy");
  const auto index = input::find_loading_placeholder(doc);
  ASSERT_TRUE(index);
  EXPECT_EQ(doc.pastes[*index], loading_paste(4, 5));
  // Ctrl+W right after it takes it whole: the read has nowhere to land
  doc.cursor = 9;
  input::delete_word_before(doc);
  EXPECT_EQ(doc.text, "axybcd");
  EXPECT_FALSE(input::find_loading_placeholder(doc));
  // bytes under another collapsed paste are no placeholder
  EXPECT_FALSE(input::mark_placeholder(doc, 0, 2));
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 1, "A"}}));
}

TEST(LandPaste, OnlyTheFirstLoadingCollapsedPasteGoes) {
  Document doc{"[...]x[...]", 0, {loading_paste(0, 5), loading_paste(6, 5)}};
  land_paste(doc, 0, 5, "ab");
  EXPECT_EQ(doc.text, "abx[...]");
  const CollapsedPastes want{loading_paste(3, 5)};
  EXPECT_EQ(doc.pastes, want);
}

TEST(LandPaste, LongPasteIsCollapsedPastTheThreshold) {
  for (std::size_t size : {std::size_t{120}, std::size_t{121}, std::size_t{500}}) {
    const std::string pasted(size, 'p');
    Document doc{"a[...]b", 6, {loading_paste(1, 5)}};
    land_paste(doc, 1, 5, pasted);

    EXPECT_EQ(doc.text, "a" + pasted + "b") << size;
    EXPECT_EQ(doc.cursor, 1 + size) << size;
    if (size <= input::collapse_threshold) {
      EXPECT_TRUE(doc.pastes.empty()) << size;
    } else {
      const CollapsedPastes want{{1, size, input::paste_label(pasted)}};
      EXPECT_EQ(doc.pastes, want) << size;
    }
  }
}

TEST(FinishClipboardReadAsLabel, TheLabelIsOneCollapsedPasteShownAsItself) {
  const struct {
    std::string label;
    CollapsedPastes want;  // besides {0, 1, "A"}
    std::size_t cursor;
  } cases[] = {
      {"[Image #1]", {{3, 10, "[Image #1]"}}, 13},
      // a long label keeps its own words, not a paste's excerpt
      {std::string(200, 'L'), {{3, 200, std::string(200, 'L')}}, 203},
      // shown on one row
      {"[two\nlines\x1b]", {{3, 12, "[two lines?]"}}, 15},
      {"", {}, 3},
  };
  for (const auto& c : cases) {
    Document doc{"Aab[...]cd", 8, {{0, 1, "A"}}};
    ASSERT_TRUE(input::start_clipboard_read(doc, 3, 5));
    const input::ReadLanding landing = input::finish_clipboard_read_as_label(doc, c.label);
    EXPECT_EQ(landing.end, input::ReadEnd::Landed);
    EXPECT_EQ(landing.at, 3u);
    EXPECT_EQ(doc.text, "Aab" + c.label + "cd");
    EXPECT_EQ(doc.cursor, c.cursor);
    CollapsedPastes want{{0, 1, "A"}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(doc.pastes, want) << c.label;
    if (c.label.empty()) continue;
    // moved over, and deleted, as one (Backspace leaves it as any collapsed paste)
    EXPECT_EQ(input::prev_cursor_stop(doc, doc.cursor), 3u);
    input::delete_grapheme_before(doc);
    EXPECT_EQ(doc.text, "Aab" + c.label + "cd");
    input::delete_word_before(doc);
    EXPECT_EQ(doc.text, "Aabcd");
  }
  // a placeholder deleted meanwhile takes the label's place with it
  Document gone{"ab[...]", 7, {}};
  ASSERT_TRUE(input::start_clipboard_read(gone, 2, 5));
  input::delete_word_before(gone);
  EXPECT_EQ(input::finish_clipboard_read_as_label(gone, "[Image #1]").end, input::ReadEnd::Gone);
  EXPECT_EQ(gone.text, "ab");
}

TEST(LandPaste, LongPasteCollapsedTakesItsOrderedPlace) {
  const std::string pasted(200, 'p');
  Document doc{"x[...]y" + std::string(130, 'q'), 0, {loading_paste(1, 5), {7, 130, "q"}}};
  land_paste(doc, 1, 5, pasted);
  ASSERT_EQ(doc.pastes.size(), 2u);
  EXPECT_EQ(doc.pastes[0].start, 1u);
  EXPECT_EQ(doc.pastes[0].length, 200u);
  EXPECT_EQ(doc.pastes[1], (CollapsedPaste{202, 130, "q"}));
}

TEST(LandPaste, CrLfIsNormalisedBeforeMeasuring) {
  // 121 bytes on the clipboard but 118 once the CR LF pairs are single LFs: plain text
  std::string pasted;
  for (int i = 0; i < 3; ++i) pasted += std::string(38, 'w') + "\r\n";
  pasted += "\r";
  ASSERT_EQ(pasted.size(), 121u);
  Document doc{"[...]", 5, {loading_paste(0, 5)}};
  land_paste(doc, 0, 5, pasted);

  std::string want;
  for (int i = 0; i < 3; ++i) want += std::string(38, 'w') + "\n";
  want += "\n";
  EXPECT_EQ(doc.text, want);
  EXPECT_EQ(doc.cursor, 118u);
  EXPECT_TRUE(doc.pastes.empty());
}

TEST(LandPaste, TextNotUtf8IsMadeValidBeforeMeasuring) {
  // 50 Latin-1 bytes: 150 once each is U+FFFD, so collapsed, under a valid label
  const std::string pasted(50, '\xe9');
  Document doc{"[...]", 5, {loading_paste(0, 5)}};
  land_paste(doc, 0, 5, pasted);
  std::string want;
  for (int i = 0; i < 50; ++i) want += "\xef\xbf\xbd";
  EXPECT_EQ(doc.text, want);
  ASSERT_EQ(doc.pastes.size(), 1u);
  EXPECT_EQ(doc.pastes[0].length, want.size());
  EXPECT_EQ(input::first_invalid_utf8(doc.pastes[0].label), std::string_view::npos);
}

TEST(LandPaste, RangeBeyondTheTextIsClamped) {
  const struct {
    std::string_view name;
    std::size_t start;
    std::size_t length;
    std::string_view want;
    std::size_t cursor;
  } cases[] = {
      {"start past the end appends", 9, 5, "abcdHI", 6},
      {"length past the end is cut", 2, 5, "abHI", 4},
      {"zero length inserts", 1, 0, "aHIbcd", 6},
  };
  for (const auto& c : cases) {
    Document doc{"abcd", 4};
    land_paste(doc, c.start, c.length, "HI");
    EXPECT_EQ(doc.text, c.want) << c.name;
    EXPECT_EQ(doc.cursor, c.cursor) << c.name;
  }
}

TEST(LandPaste, InsertionAtACollapsedPasteBoundary) {
  // nothing replaced: a collapsed paste ending at the point stays, one starting there moves
  const std::string left(3, 'L');
  const std::string right(4, 'R');
  Document doc{left + right, 0, {{0, 3, "left"}, {3, 4, "right"}}};
  land_paste(doc, 3, 0, "--");
  EXPECT_EQ(doc.text, left + "--" + right);
  const CollapsedPastes want{{0, 3, "left"}, {5, 4, "right"}};
  EXPECT_EQ(doc.pastes, want);
}

TEST(InsertPaste, LandsAtTheCursorLikeAClipboardText) {
  const std::string x120(120, 'x');
  const std::string x121(121, 'x');
  const struct {
    std::string_view name;
    std::string pasted;
    std::string want_text;
    bool collapsed;
  } cases[] = {
      {"line ends normalised", "1\r\n2\r3\n", "ab1\n2\n3\ncd", false},
      {"the threshold itself stays text", x120, "ab" + x120 + "cd", false},
      {"one byte more is collapsed", x121, "ab" + x121 + "cd", true},
      {"empty changes nothing", "", "abcd", false},
      // a terminal or clipboard in another encoding: U+FFFD, as Python's errors="replace"
      {"what is not UTF-8 becomes U+FFFD", "caf\xe9\r\n\x9b" "2J\xe2\x82",
       "abcaf\xef\xbf\xbd\n\xef\xbf\xbd" "2J\xef\xbf\xbd" "cd", false},
  };
  for (const auto& c : cases) {
    Document doc{"abcd", 2};
    input::insert_paste(doc, c.pasted);
    EXPECT_EQ(doc.text, c.want_text) << c.name;
    EXPECT_EQ(doc.cursor, c.want_text.size() - 2) << c.name;
    const CollapsedPastes want =
        c.collapsed ? CollapsedPastes{{2, 121, input::paste_label(x121)}} : CollapsedPastes{};
    EXPECT_EQ(doc.pastes, want) << c.name;
  }
}

TEST(InsertPaste, ClipboardReadInFlightKeepsItsPlaceholder) {
  // pasted before the placeholder: it moves with its bytes and still lands there
  Document doc = placeholder_in_abcd(1);
  input::insert_paste(doc, "XY");
  EXPECT_EQ(doc.text, "aXYb[...]cd");
  const CollapsedPastes want{loading_paste(4, 5)};
  EXPECT_EQ(doc.pastes, want);
  land_paste(doc, 4, 5, "clip");
  EXPECT_EQ(doc.text, "aXYbclipcd");
  EXPECT_TRUE(doc.pastes.empty());
}

}  // namespace

namespace input {
namespace {

// A read that raised (exhausted memory, say) lands nothing: its placeholder
// goes as with an empty clipboard, "/clip" as well as "[...]".
TEST(FinishClipboardRead, ARaisedReadRemovesItsPlaceholder) {
  const struct {
    std::string_view name;
    std::optional<std::string> text;
    input::ReadEnd want_end;
  } cases[] = {
      {"raised", std::nullopt, input::ReadEnd::Failed},
      {"empty", std::string(), input::ReadEnd::Landed},
  };
  for (const auto& c : cases) {
    for (const std::string_view placeholder : {std::string_view("[...]"), input::clip_command}) {
      Document doc{"ab" + std::string(placeholder) + "cd", 2 + placeholder.size(),
                   {{0, 1, "A"}, loading_paste(2, placeholder.size())}};
      const input::ReadLanding landing = input::finish_clipboard_read(doc, c.text);
      EXPECT_EQ(landing.end, c.want_end) << c.name << " " << placeholder;
      EXPECT_EQ(landing.at, 2U) << c.name << " " << placeholder;
      EXPECT_EQ(doc.text, "abcd") << c.name << " " << placeholder;
      EXPECT_EQ(doc.cursor, 2U) << c.name << " " << placeholder;
      EXPECT_EQ(doc.pastes, (CollapsedPastes{{0, 1, "A"}})) << c.name << " " << placeholder;
      EXPECT_FALSE(input::clipboard_read_wanted(doc)) << c.name << " " << placeholder;
    }
  }
}

TEST(ClipCommand, OnlyAWordOfTypedBytesJustBeforeTheCursor) {
  const struct {
    std::string_view text;
    std::size_t cursor;
    CollapsedPastes pastes;
    bool want;
  } cases[] = {
      {"/clip", 5, {}, true},
      {"abc /clip", 9, {}, true},
      {"abc\t/clip", 9, {}, true},
      {"abc\n/clip", 9, {}, true},
      {"abc/clip", 8, {}, false},  // inside a word, such as a path
      {"cd /home/me/clips", 15, {}, false},
      {"/clipx", 6, {}, false},      // not just before the cursor
      {"/clip", 4, {}, false},
      {"/cli", 4, {}, false},
      {"/CLIP", 5, {}, false},
      {"xx/clip", 7, {{0, 5, "L"}}, false},  // "/cl" belongs to a paste
      {"xx/clip", 7, {{0, 2, "L"}}, false},  // the paste's last byte is no blank
      {"xx /clip", 8, {{0, 2, "L"}}, true},
  };
  for (const auto& c : cases) {
    const Document doc{std::string(c.text), c.cursor, c.pastes};
    EXPECT_EQ(clip_command_before_cursor(doc), c.want) << c.text << " at " << c.cursor;
  }
}

// The check over the pieces says what the whole-text checks say, wherever
// the text is cut: here at every point, and one byte at a time.
TEST(PasteCheck, CleanWhateverTheCuts) {
  const struct {
    std::string_view text;
    bool clean;
  } cases[] = {
      {"", true},
      {"plain\ntext", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"a\rb", false},
      {"a\r\nb", false},
      {"caf\xe9", false},             // Latin-1
      {"\xe2\x82", false},            // cut short at the end
      {"\xe2\x82x", false},           // cut short before more text
      {"\xc0\xaf", false},            // overlong
      {"\xed\xa0\x80", false},        // a surrogate
      {"\xf4\x90\x80\x80", false},    // past U+10FFFF
      {"\xf5\x80\x80\x80", false},    // no lead byte
      {"\x80", false},                // a stray continuation byte
      {"\xf0\x9f\x98\x80\xf0", false},  // a whole sequence, then a lone lead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      input::PasteCheck check;
      check.add(c.text.substr(0, cut));
      check.add(c.text.substr(cut));
      EXPECT_EQ(check.clean(), c.clean) << "cut at " << cut;
    }
    input::PasteCheck bytewise;
    for (char b : c.text) bytewise.add(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.clean(), c.clean);
  }
}

// Random texts of whole, cut and broken sequences, in random pieces: the
// check agrees with the whole-text checks, and a text it finds clean lands
// as the same document whether it is looked at again or not.
TEST(PasteCheck, AgreesWithTheWholeTextChecks) {
  const std::string long_part(130, 'w');  // collapsed, with its label
  const std::string_view parts[] = {long_part, "a",        "word ",    "\n",        "\r",           "\xc3\xa9",
                                    "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82",     "\xc0\xaf",     "\xed\xa0\x80",
                                    "\xf4\x90\x80\x80", "\x80",     "\xff",      "\xf0\x9f"};
  std::mt19937 rng(20240917);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t count = rng() % 12;
    for (std::size_t i = 0; i < count; ++i) text += parts[rng() % std::size(parts)];
    // mostly clean texts, so both ways of landing are compared often
    if (round % 2 == 0) {
      input::replace_invalid_utf8(text);
      std::erase(text, '\r');
    }
    input::PasteCheck check;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t piece = 1 + rng() % 5;
      check.add(std::string_view(text).substr(at, piece));
      at += piece;
    }
    const bool want = input::first_invalid_utf8(text) == std::string_view::npos && text.find('\r') == std::string::npos;
    ASSERT_EQ(check.clean(), want) << testing::PrintToString(text);
    if (!want) continue;
    Document looked{"ab[...]cd", 9, {{0, 1, "A"}, loading_paste(2, 5)}};
    Document taken = looked;
    ASSERT_EQ(finish_clipboard_read(looked, text, false).end, ReadEnd::Landed);
    ASSERT_EQ(finish_clipboard_read(taken, text, true).end, ReadEnd::Landed);
    EXPECT_EQ(taken.text, looked.text);
    EXPECT_EQ(taken.cursor, looked.cursor);
    EXPECT_EQ(taken.pastes, looked.pastes);
    EXPECT_EQ(taken.changes, looked.changes);
  }
}

}  // namespace
}  // namespace input

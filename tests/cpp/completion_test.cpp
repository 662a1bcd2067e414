/*
 * Checks completion from the typed word to the edited text, working directly on documents held in
 * memory. The offset where the word starts, the cursor and the candidates are what pass from stage
 * to stage: a completer turns text and cursor into candidates, and either a single completion step
 * or a menu then replaces the bytes from that offset to the cursor. Offsets and lengths count
 * bytes, not characters, which the non-ASCII rows depend on. Each test builds its own documents
 * and lists, so the tests can run in any order.
 */
#include "input/document/completion.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <string>
#include <string_view>
#include <vector>

namespace input {
namespace {

using Words = Candidates;

}  // namespace

// Googletest finds PrintTo by argument-dependent lookup, which does not look through the implicit
// using-directive of an unnamed namespace. That is why the unnamed namespace is closed before
// these two overloads and reopened after them.
void PrintTo(const Candidate& c, std::ostream* os) { *os << '"' << c.text << "\" (" << c.description << ')'; }
void PrintTo(const MatchRank& r, std::ostream* os) { *os << '{' << r.kind << ", " << r.span << ", " << r.start << '}'; }

namespace {

TEST(Completion, TheWordBeforeTheCursorStopsAtBlanksAndCollapsedPastes) {
  struct {
    std::string_view name, text;
    std::size_t cursor;
    std::string_view want;
  } cases[] = {
      {"a command", "/he", 3, "/he"},
      {"after a space", "see @src/ma", 11, "@src/ma"},
      {"the part before the cursor", "abc def", 5, "d"},
      {"after a newline or a tab", "one\ntwo\tthr", 11, "thr"},
      {"none after a blank", "abc ", 4, ""},
      {"non-ASCII", "caf\xc3\xa9 \xd0\xbf\xd1\x80", 10, "\xd0\xbf\xd1\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_before(c.text, c.cursor), c.want) << c.name;
    const Document doc{std::string(c.text), c.cursor};
    // With no pastes both functions must agree: for "see @src/ma" the word has 7 bytes, so it
    // starts at 11 - 7 = 4.
    EXPECT_EQ(completion_word_start(doc, c.cursor), c.cursor - c.want.size()) << c.name;
  }
  // a paste's bytes are no part of the word after it
  Document doc{"xx[paste bytes]ab", 17};
  // The paste covers bytes 2 to 14, so the word starts at 15. Its text holds a blank at byte 8, so
  // a plain search back for a blank would stop at 9, inside the paste. With the cursor at 15,
  // right after the paste, the word is empty.
  doc.pastes = {{2, 13, "[label]"}};
  EXPECT_EQ(completion_word_start(doc, 17), 15u);
  EXPECT_EQ(completion_word_start(doc, 15), 15u);
}

TEST(Completion, AListGivesItsWordsThatBeginWithTheWord) {
  const Completer complete = word_list_completer({"/help", "/model", "/history", "/help", "help"});
  // Duplicates in the list are kept here, and "help" is left out because it lacks the slash;
  // dropping repeats is the work of tidy_candidates.
  EXPECT_EQ(complete("say /h", 6), (Words{"/help", "/history", "/help"}));
  EXPECT_EQ(complete("/m", 2), (Words{"/model"}));
  EXPECT_EQ(complete("/x", 2), Words{});
  EXPECT_EQ(complete("", 0).size(), 5u);
}

TEST(Completion, WordsMatchByHeadByPartOrByTheirLettersInOrder) {
  constexpr auto P = CompletionMatch::Prefix;
  constexpr auto S = CompletionMatch::Substring;
  constexpr auto F = CompletionMatch::Fuzzy;
  struct {
    std::string_view word, typed;
    CompletionMatch match;
    // The rank is kind, span, start, lower being better. Kind 0 is a match at the head, 1 an
    // unbroken part further on, 2 letters in order with gaps. Only kind 2 has a span, the bytes
    // from first to last matched letter: "mdl" in "/model" takes bytes 1, 3 and 5, so the span is
    // 5 and the start 1.
    std::optional<MatchRank> want;
  } cases[] = {
      {"/model", "/mo", P, MatchRank{0, 0, 0}},
      {"/model", "/Mo", P, std::nullopt},  // the head as typed, case and all
      {"/model", "del", P, std::nullopt},
      {"/model", "", S, MatchRank{0, 0, 0}},
      {"/model", "del", S, MatchRank{1, 0, 3}},
      {"/model", "DEL", S, std::nullopt},  // a capital: the case counts
      {"README.md", "readme", S, MatchRank{0, 0, 0}},
      {"src/Main.cpp", "main", S, MatchRank{1, 0, 4}},
      {"/model", "mdl", S, std::nullopt},
      {"/model", "mdl", F, MatchRank{2, 5, 1}},
      {"src/main.cpp", "smc", F, MatchRank{2, 10, 0}},
      {"a_m_b_mc", "mc", F, MatchRank{1, 0, 6}},  // a part wins over letters apart
      {"xm__c_mxc", "mc", F, MatchRank{2, 3, 6}},  // the closest of the runs
      {"/model", "lm", F, std::nullopt},  // out of order
      {"caf\xc3\xa9.txt", "\xc3\xa9t", F, MatchRank{2, 4, 3}},
      {"\xc3\xa8\xc3\xa9", "\xc3\xa9", F, MatchRank{1, 0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_rank(c.word, c.typed, c.match), c.want) << c.word << " " << c.typed;
  }
}

TEST(Completion, AListMatchedByPartOrLettersGivesTheBestFirstThenTheListsOrder) {
  const Candidates words = {"src/model.py", {"/model", "pick a model"}, "docs/mode.md", "models", "/mdl"};
  const Completer parts = word_list_completer(words, CompletionMatch::Substring);
  EXPECT_EQ(parts("use model", 9), (Words{"models", {"/model", "pick a model"}, "src/model.py"}));
  const Completer letters = word_list_completer(words, CompletionMatch::Fuzzy);
  // "/mdl" holds the letters unbroken, so its kind 1 comes first. The other three all have kind 2
  // and span 5, and their starts 0, 1 and 4 decide the order.
  EXPECT_EQ(letters("mdl", 3), (Words{"/mdl", "models", {"/model", "pick a model"}, "src/model.py"}));
  EXPECT_EQ(letters("/mdl", 4), (Words{"/mdl", {"/model", "pick a model"}, "src/model.py"}));
}

TEST(Completion, CandidatesAreTidiedAndTheirCommonHeadIsWholeCharacters) {
  Words words = {"b", "", "a", "b", "c", "a"};
  tidy_candidates(words);
  EXPECT_EQ(words, (Words{"b", "a", "c"}));
  // many, each several times, long ones among them: each once, where it first came
  Words many;
  Words want;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 500; ++i) {
      // 7 and 500 share no factor, so i * 7 % 500 gives 500 different numbers in a round, out of
      // numeric order. Rounds two and three only repeat the first, so want is filled from that one
      // alone.
      many.push_back((i % 2 == 0 ? "word" : std::string(40, 'x')) + std::to_string(i * 7 % 500));
      if (round == 0) want.push_back(many.back());
    }
    many.emplace_back();
  }
  tidy_candidates(many);
  EXPECT_EQ(many, want);
  struct {
    Words in;
    std::string_view want;
  } cases[] = {
      {{"/help", "/hello", "/helm"}, "/hel"},
      {{"abc"}, "abc"},
      {{"abc", "xyz"}, ""},
      {{"ab", "abc"}, "ab"},
      {{"caf\xc3\xa9", "caf\xc3\xa8"}, "caf"},  // é and è share their first byte
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common_prefix(c.in), c.want);
}

TEST(Completion, TabCompletesOneOrExtendsToTheCommonHeadAndAsksForTheMenu) {
  struct {
    std::string_view name;
    Words candidates;
    CompletionStep want;
    std::string_view text;
    std::size_t cursor;
  } cases[] = {
      {"one candidate", {"/history"}, CompletionStep::Completed, "say /history tail", 12},
      {"one that does not begin with the word", {"/model"}, CompletionStep::Completed, "say /model tail", 10},
      {"a longer common head, then the menu", {"/help", "/hello"}, CompletionStep::Menu, "say /hel tail", 8},
      {"no longer head", {"/help", "/history"}, CompletionStep::Menu, "say /h tail", 6},
      {"a head that is not the word's", {"/xa", "/xb"}, CompletionStep::Menu, "say /h tail", 6},
      {"none", {}, CompletionStep::Nothing, "say /h tail", 6},
  };
  for (const auto& c : cases) {
    Document doc{"say /h tail", 6};
    // The word starts at 4 and ends at the cursor, 6; " tail" must survive each edit. "/help" and
    // "/hello" share "/hel", which extends "/h", so it goes in and the cursor lands on 4 + 4 = 8.
    // A common head that is no longer, or does not begin with "/h", leaves the text alone.
    EXPECT_EQ(complete_word(doc, 4, c.candidates), c.want) << c.name;
    EXPECT_EQ(doc.text, c.text) << c.name;
    EXPECT_EQ(doc.cursor, c.cursor) << c.name;
  }
}

TEST(Completion, TheMenuPutsEachCandidateInTheTextAndEscPutsTheWordBack) {
  // a collapsed paste after the word moves with it
  Document doc{"go /h [paste]", 5};
  doc.pastes = {{6, 7, "[label]"}};
  // Opening selects nothing; the typed word is kept in the menu so that cancelling can put it back
  // after candidates have overwritten it.
  CompletionMenu menu = open_menu(doc, 3, {"/help", "/history", "/hi"});
  EXPECT_EQ(menu.typed, "/h");
  EXPECT_EQ(menu.selected, std::nullopt);
  struct {
    char op;  // n: Tab or Down, p: Shift+Tab or Up, c: Esc
    std::string_view text;
    std::optional<std::size_t> selected;
  } steps[] = {
      {'n', "go /help [paste]", 0},
      {'n', "go /history [paste]", 1},
      {'n', "go /hi [paste]", 2},
      {'n', "go /help [paste]", 0},  // round to the first
      {'p', "go /hi [paste]", 2},    // and back to the last
      {'c', "go /h [paste]", std::nullopt},
      {'p', "go /hi [paste]", 2},    // from the word as typed, back is the last
  };
  // The steps share one menu and one document, so each row starts from the state the row before it
  // left, and their order matters.
  for (const auto& step : steps) {
    if (step.op == 'n') menu_next(menu, doc);
    if (step.op == 'p') menu_previous(menu, doc);
    if (step.op == 'c') menu_cancel(menu, doc);
    EXPECT_EQ(doc.text, step.text);
    EXPECT_EQ(menu.selected, step.selected);
    // The word begins at 3 and no candidate contains a blank, so the next blank marks its end. For
    // "/history" that is 3 + 8 = 11, which puts the paste at 12.
    const std::size_t word_end = std::string_view(doc.text).find(' ', 3);
    EXPECT_EQ(doc.cursor, word_end) << "the cursor after the word";
    ASSERT_EQ(doc.pastes.size(), 1u);
    EXPECT_EQ(doc.pastes[0].start, word_end + 1) << "the paste moved with the text";
  }
}

}  // namespace
}  // namespace input

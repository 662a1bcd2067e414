/*
 * Checks the text format of history entries without a file: entries are written to lines in memory
 * and read back. What is written must come back byte for byte with its pastes, one line to an
 * entry. Bytes that were cut short or damaged must cost only their own line, and an unfinished
 * last line is left untaken so that a caller can read it again once it is complete.
 */
#include "input/document/history_format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace input {
namespace {

// the texts as a vector, for comparing
std::vector<std::string> texts(const EntryList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

// The count of bytes taken is handed out only when asked for, since most checks need just the
// entries.
HistoryEntries read_all(std::string_view bytes, std::size_t* taken = nullptr) {
  HistoryEntries out;
  const std::size_t n = read_history_lines(bytes, out);
  if (taken != nullptr) *taken = n;
  return out;
}

TEST(HistoryFormat, AnyTextComesBackAsWrittenOneLineEach) {
  struct {
    std::string_view name;
    std::string text;
    CollapsedPastes pastes;
  } cases[] = {
      {"plain", "git status", {}},
      {"line breaks", "first\nsecond\r\nthird\r", {}},
      {"NUL", std::string("a\0b", 3), {}},
      {"backslashes and escapes as text", "C:\\new\\table \\0 \\\\n", {}},
      {"tabs", "a\tb\t", {}},
      {"any Unicode", "\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 e\xcc\x81", {}},
      {"colour sequences", "\x1b[31mred\x1b[0m", {}},
      {"a collapsed paste", "see PASTED TEXT here", {{4, 11, "[Pasted 11 chars]"}}},
      {"pastes with line breaks, labels with anything",
       "a\n1234\n5678\nb\tc",
       {{2, 4, "[one\ttab]"}, {7, 4, "\x1b[2m[two \\ lines]\x1b[0m"}}},
      {"a paste that is the whole text", "xxxxxxxx", {{0, 8, "[8]"}}},
  };
  std::string file;
  for (const auto& c : cases) {
    std::string line;
    append_history_line(line, c.text, c.pastes);
    // The first line break found is also the last byte, so this one check shows both that the line
    // is ended and that no raw break is inside it.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line";
    EXPECT_EQ(line.find('\0'), std::string::npos) << c.name;
    file += line;
  }
  std::size_t taken = 0;
  const HistoryEntries read = read_all(file, &taken);
  EXPECT_EQ(taken, file.size());
  ASSERT_EQ(read.texts.size(), std::size(cases));
  // Only entries with pastes have a record in the pastes list, so it needs an index of its own:
  // cases 7, 8 and 9 are records 0, 1 and 2.
  std::size_t p = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(read.texts[i], cases[i].text) << cases[i].name;
    if (cases[i].pastes.empty()) continue;
    ASSERT_LT(p, read.pastes.size()) << cases[i].name;
    EXPECT_EQ(read.pastes[p].entry, i) << cases[i].name;
    EXPECT_EQ(read.pastes[p].pastes, cases[i].pastes) << cases[i].name;
    ++p;
  }
  EXPECT_EQ(p, read.pastes.size());
}

TEST(HistoryFormat, AnUnfinishedLastLineIsLeftForLater) {
  std::size_t taken = 0;
  const HistoryEntries read = read_all("one\ntwo\nthr", &taken);
  EXPECT_EQ(texts(read.texts), (std::vector<std::string>{"one", "two"}));
  // "one" and "two" with their line breaks are 4 bytes each, so 8 are taken and "thr" stays.
  EXPECT_EQ(taken, 8u);
  // a writer ends it before its own line: the torn one is then skipped
  const std::string ended = "one\ntwo\nthr" + std::string(torn_line_end) + "four\n";
  // The torn line's end must also spoil the line: after a plain line break, "thr" would come back
  // as an entry.
  EXPECT_EQ(texts(read_all(ended).texts), (std::vector<std::string>{"one", "two", "four"}));
  // torn inside an escape or a paste field, the same
  for (const std::string torn : {"a\\", "a\\n\tb", "x\t1,", "x\t0,1,[la"}) {
    // The last of these already has the shape of a whole field, start, length and label, so only
    // the mark at its end tells that it was cut.
    EXPECT_EQ(texts(read_all("one\n" + torn + std::string(torn_line_end) + "two\n").texts),
              (std::vector<std::string>{"one", "two"}))
        << torn;
  }
}

TEST(HistoryFormat, LinesThatCannotBeReadAreSkipped) {
  struct {
    std::string_view name;
    std::string line;
  } cases[] = {
      {"an unknown escape", "a\\qb"},
      {"a backslash at the end", "ab\\"},
      {"a raw NUL", std::string("a\0b", 3)},
      {"not UTF-8", "caf\xe9"},
      {"a label not UTF-8", "abcd\t0,2,\xff"},
      {"a paste past the end", "abcd\t2,3,[x]"},
      {"a paste of no length", "abcd\t1,0,[x]"},
      {"pastes that overlap", "abcdef\t0,3,[x]\t2,2,[y]"},
      {"pastes out of order", "abcdef\t3,2,[x]\t0,2,[y]"},
      {"a paste without a label field", "abcd\t0,2"},
      {"a paste with a sign", "abcd\t+1,2,[x]"},
      {"a paste with no number", "abcd\t,2,[x]"},
      {"an empty field", "abcd\t"},
  };
  // Each bad line stands between two good ones, which shows that the reader finds the next line's
  // start again. A paste field is start, length and label: in "abcd" a paste of 2,3 would end at
  // 5, past the 4 bytes there are.
  for (const auto& c : cases) {
    const HistoryEntries read = read_all("before\n" + c.line + "\nafter\n");
    EXPECT_EQ(texts(read.texts), (std::vector<std::string>{"before", "after"})) << c.name;
    // Fields read before the bad one must go too: in the overlapping case 0,3 is fine by itself,
    // and only the second paste, starting at 2, spoils the line.
    EXPECT_TRUE(read.pastes.empty()) << c.name;
  }
  // no empty entry is written: a blank line is skipped too
  EXPECT_EQ(texts(read_all("a\n\nb\n").texts), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace input

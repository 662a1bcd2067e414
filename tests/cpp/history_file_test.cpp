/*
 * Runs the history file's reader and appender against a real file, in a temporary directory made
 * afresh for each test. The helpers append entries and read them back as plain strings, while raw
 * writes put bytes in past the appender, as another process would. What the process remembers of a
 * file is dropped between tests, and within some of them, so that a remembered read and a fresh
 * one are held to the same answer. Modes, trimming and error messages are checked on the file
 * system itself.
 */
#include "input/terminal/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace input {
namespace {

namespace fs = std::filesystem;

// the texts as a vector, for comparing
std::vector<std::string> texts(const EntryList& list) {
  std::vector<std::string> out;
  // Each text is copied into a string of its own, so the vector stays valid after read() has
  // destroyed the entries it came from.
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the binary at the same time apart. Within one process the
    // path is the same for each test, hence the removal before the directory is made.
    dir = fs::temp_directory_path() / ("history_file_test." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "history").string();
    // The same path now names a new file, so nothing remembered from the test before may answer
    // for it.
    forget_history_files();
  }
  void TearDown() override {
    // Removing files needs write and search rights on their directory, so the owner gets them back
    // first.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  std::vector<std::string> read(std::size_t limit = default_history_size) {
    HistoryEntries entries;
    std::string error;
    EXPECT_TRUE(read_history_file(path, limit, entries, error)) << error;
    return texts(entries.texts);
  }
  void append(std::string_view text, const CollapsedPastes& pastes = {}, std::size_t limit = default_history_size) {
    std::string error;
    EXPECT_TRUE(append_history_file(path, limit, text, pastes, error)) << error;
  }
  std::string bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // No line break is added, which lets a test leave a line torn. The stream closes on return, so
  // the bytes are in the file before the next read.
  void write_raw(std::string_view raw, bool append_to = true) const {
    std::ofstream out(path, std::ios::binary | (append_to ? std::ios::app : std::ios::trunc));
    out << raw;
  }

  fs::path dir;
  std::string path;
};

TEST_F(HistoryFile, ANewFileIsPrivateAndEntriesComeBackInOrderWithoutRepeats) {
  EXPECT_TRUE(read().empty()) << "no file: no entries, no error";
  append("one");
  append("two\nlines");
  append("two\nlines");  // the newest again: not added
  append("");             // empty: not added
  append("one");          // not the newest: added
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(), (std::vector<std::string>{"one", "two\nlines", "one"}));
  EXPECT_EQ(read(2), (std::vector<std::string>{"two\nlines", "one"})) << "the newest of them";
  forget_history_files();
  EXPECT_EQ(read(), (std::vector<std::string>{"one", "two\nlines", "one"})) << "read afresh from the file";
}

TEST_F(HistoryFile, PastesAreKeptWithTheirEntry) {
  const std::string text = "look: " + std::string(200, 'x');
  append("plain");
  append(text, {{6, 200, "[Pasted 200 chars]"}});
  forget_history_files();
  HistoryEntries entries;
  std::string error;
  ASSERT_TRUE(read_history_file(path, 10, entries, error));
  EXPECT_EQ(texts(entries.texts), (std::vector<std::string>{"plain", text}));
  ASSERT_EQ(entries.pastes.size(), 1u);
  // The paste starts at 6, the length of "look: ", and covers the 200 x. Its entry is 1 because
  // "plain" is entry 0.
  EXPECT_EQ(entries.pastes[0], (EntryPastes{1, {{6, 200, "[Pasted 200 chars]"}}}));
  // with the newest only, the index follows
  entries = {};
  // A limit of 1 drops "plain", so the text moves from index 1 to 0 and its pastes must move with
  // it.
  ASSERT_TRUE(read_history_file(path, 1, entries, error));
  ASSERT_EQ(entries.pastes.size(), 1u);
  EXPECT_EQ(entries.pastes[0].entry, 0u);
}

TEST_F(HistoryFile, WhatOthersAppendIsReadAndATornLineSkipped) {
  append("mine");
  EXPECT_EQ(read(), (std::vector<std::string>{"mine"}));
  write_raw("theirs\n");
  EXPECT_EQ(read(), (std::vector<std::string>{"mine", "theirs"})) << "the tail another process added";
  write_raw("cut sho");  // a writer that died mid-line
  EXPECT_EQ(read(), (std::vector<std::string>{"mine", "theirs"}));
  // The torn line has to be ended first, or "cut sho" and "after" would run together into one
  // line.
  append("after");
  EXPECT_EQ(read(), (std::vector<std::string>{"mine", "theirs", "after"}));
  forget_history_files();
  EXPECT_EQ(read(), (std::vector<std::string>{"mine", "theirs", "after"})) << "the torn line stays skipped";
  // a file replaced by a longer one (as another process's trim does) is read whole
  std::ofstream(path + ".x", std::ios::binary) << "replaced 1\nreplaced 2\nreplaced 3\nreplaced 4\n";
  // The new file is longer than the old one, so by its size alone it could pass for the old file
  // with a tail added.
  fs::rename(path + ".x", path);
  EXPECT_EQ(read(), (std::vector<std::string>{"replaced 1", "replaced 2", "replaced 3", "replaced 4"}));
}

TEST_F(HistoryFile, TrimmedToItsSizeByANewFileKeepingTheNewest) {
  for (int i = 0; i < 10; ++i) append("entry " + std::to_string(i), {}, 4);
  const std::vector<std::string> all = read(100);
  // For a size of 4 the tenth rounds down to 0, so the least allowance of one applies: 4 + 1 = 5.
  ASSERT_LE(all.size(), 5u) << "never more than the size and its tenth (at least one)";
  EXPECT_EQ(all.back(), "entry 9");
  EXPECT_EQ(read(4), (std::vector<std::string>{"entry 6", "entry 7", "entry 8", "entry 9"}));
  forget_history_files();
  EXPECT_EQ(read(4), (std::vector<std::string>{"entry 6", "entry 7", "entry 8", "entry 9"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(path + "." + std::to_string(getpid()) + ".new"));
  // an existing file keeps its mode through a trim
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The file holds at least the four entries just read, more than the 2 + 1 allowed here, so these
  // appends have to trim it.
  for (int i = 0; i < 3; ++i) append("more " + std::to_string(i), {}, 2);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read(2), (std::vector<std::string>{"more 1", "more 2"}));
}

TEST_F(HistoryFile, APathThatCannotBeUsedSaysWhy) {
  std::string error;
  const std::string missing_dir = (dir / "no such dir" / "history").string();
  EXPECT_FALSE(append_history_file(missing_dir, 10, "x", {}, error));
  EXPECT_EQ(error, "history file " + missing_dir + ": open: No such file or directory");
  HistoryEntries entries;
  EXPECT_TRUE(read_history_file(missing_dir, 10, entries, error)) << "nothing to read yet is no error";
  error.clear();
  EXPECT_FALSE(read_history_file(dir.string(), 10, entries, error));
  EXPECT_EQ(error, "history file " + dir.string() + ": not a regular file");
  // Root may open a file whatever its mode, so the refusal can only be provoked as another user.
  if (geteuid() != 0) {
    append("kept");
    fs::permissions(path, fs::perms::none);
    error.clear();
    // Otherwise the entries remembered from the append could answer, with no open left to fail.
    forget_history_files();
    EXPECT_FALSE(read_history_file(path, 10, entries, error));
    EXPECT_EQ(error, "history file " + path + ": open: Permission denied");
  }
}

}  // namespace
}  // namespace input

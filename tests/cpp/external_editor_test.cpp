/*
 * Checks which editor is chosen, how text is turned into file content and back, and a full edit
 * that starts a child process. For the full edits, the fixture creates a directory under /tmp and
 * points TMPDIR at it, and a small shell script usually plays the editor. What the script writes
 * to its log shows what the editor received; the document, the callback record and the directory
 * listing show what the edit left behind.
 */
#include "input/run/external_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/terminal/child_process.h"
#include "test_support.h"

namespace input {
namespace {

TEST(ExternalEditor, ChoiceOfEditor) {
  // Stands in for the lookup on PATH. The returned lambda holds its own copy of the set, and the
  // views in it point at string literals.
  const auto only = [](std::set<std::string_view> names) {
    return [names](std::string_view name) { return names.contains(name); };
  };
  // VISUAL goes before EDITOR, and an empty value counts as unset. A value that is set is taken
  // whole, arguments included, even when its program is not in on_path, as with vim in the second
  // row. Otherwise editor is preferred to vi, and vi to nano.
  struct Case {
    const char* visual;
    const char* editor;
    std::set<std::string_view> on_path;
    std::optional<std::string> want;
  } cases[] = {
      {"code --wait", "vim", {"vi"}, "code --wait"},
      {"", "vim -u NONE", {"vi"}, "vim -u NONE"},
      {nullptr, nullptr, {"nano", "vi"}, "vi"},
      {nullptr, "", {"editor", "vi"}, "editor"},
      {nullptr, nullptr, {"nano"}, "nano"},
      {nullptr, nullptr, {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_editor(c.visual, c.editor, only(c.on_path)), c.want);
}

TEST(ExternalEditor, FileContentRoundTrips) {
  for (std::string text : {"", "one", "two\nlines", "ends in a newline\n", "\n\n"}) {
    EXPECT_EQ(text_from_file(file_content(text)), text);
  }
  // One line end at the end of the file, \r\n or \n, is not part of the text. Only one is dropped,
  // so "two\n\n" becomes "two\n".
  EXPECT_EQ(text_from_file("saved\r\n"), "saved");
  EXPECT_EQ(text_from_file("no newline"), "no newline");
  EXPECT_EQ(text_from_file("two\n\n"), "two\n");
  // saved in another encoding: the text stays UTF-8
  EXPECT_EQ(text_from_file("caf\xe9\n"), "caf\xef\xbf\xbd");
}

// Each test gets its own TMPDIR and an EDITOR script that writes what it saw
// into a log beside it.
class EditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kova-editor-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    env_.set("TMPDIR", dir_.c_str());
    env_.set("VISUAL", nullptr);
  }
  // by its full name: PATH may still be the one a test set
  void TearDown() override { std::system(("/bin/rm -rf '" + dir_ + "'").c_str()); }

  // the script's body runs with the file name in $1
  void use_editor(const std::string& body) {
    const std::string script = dir_ + "/ed";
    // The temporary stream closes at the end of this statement. The script is then complete and no
    // longer open for writing, which could make running it fail with "text file busy".
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0700);
    // The flag shows that EDITOR may carry arguments. It arrives as $1, so the script bodies below
    // find the file name in $2.
    env_.set("EDITOR", (script + " --flag").c_str());
  }
  std::string log() const {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool run(Document& doc) {
    // The callbacks append to one string, so it shows their order as well as whether they ran.
    return edit_in_external_editor(doc, 0, 1, [&] { calls_ += "out "; }, [&] { calls_ += "back "; });
  }
  // what is left in TMPDIR besides the script and its log
  int stray_files() const {
    // A yes or no, not a count: 1 stands for one or more stray files. The shell finds ls and grep
    // through PATH, so this needs a usable PATH.
    return std::system(("test -z \"$(ls '" + dir_ + "' | grep -v -e '^ed$' -e '^log$')\"").c_str()) == 0 ? 0 : 1;
  }

  std::string dir_;
  std::string calls_;
  test_support::EnvScope env_;
};

TEST_F(EditorRun, TheFileIsPrivateNamedMdAndGivenAsAnArgument) {
  use_editor("printf '%s|%s|' \"$1\" \"$2\" > \"${0%/*}/log\"; stat -c %a \"$2\" >> \"${0%/*}/log\"; "
             "printf 'new\\ntext\\n' > \"$2\"");
  Document doc{"old " + std::string(130, 'x'), 3, {{4, 130, "[130 chars]"}}};
  ASSERT_TRUE(run(doc));
  EXPECT_EQ(calls_, "out back ");
  EXPECT_EQ(doc.text, "new\ntext");
  EXPECT_EQ(doc.cursor, 8u);
  EXPECT_TRUE(doc.pastes.empty());
  // The two texts share neither their first nor their last byte, so the change covers everything:
  // at offset 0 the old text goes and 8 bytes come, "new", a newline and "text".
  EXPECT_EQ(doc.changes, (std::vector<TextChange>{{0, "old " + std::string(130, 'x'), 8}}));
  const std::string seen = log();
  EXPECT_TRUE(seen.starts_with("--flag|" + dir_ + "/")) << seen;
  EXPECT_NE(seen.find(".md|600"), std::string::npos) << seen;
  EXPECT_EQ(stray_files(), 0);
}

TEST_F(EditorRun, AnUnchangedFileKeepsTheCollapsedPastes) {
  use_editor("cp \"$2\" \"${0%/*}/log\"");
  const std::string pasted(130, 'x');
  Document doc{"a" + pasted, 0, {{1, 130, "[130 chars]"}}};
  ASSERT_TRUE(run(doc));
  EXPECT_EQ(log(), "a" + pasted + "\n") << "pastes are written out in full";
  EXPECT_EQ(doc.text, "a" + pasted);
  // The cursor started at 0 and is now at the end, 1 + 130, although the text did not change.
  EXPECT_EQ(doc.cursor, 131u);
  EXPECT_EQ(doc.pastes, (CollapsedPastes{{1, 130, "[130 chars]"}}));
}

TEST_F(EditorRun, FailuresChangeNothingAndLeaveNoFile) {
  // Three ways to fail: a non-zero exit after the file was changed, a clean exit with the file
  // gone, and a script killed by a signal.
  for (const std::string body : {"echo changed > \"$2\"; exit 3", "rm \"$2\"", "kill -9 $$"}) {
    use_editor(body);
    Document doc{"keep", 2};
    // The record would otherwise grow with each round and no longer equal one pair of calls.
    calls_.clear();
    EXPECT_FALSE(run(doc)) << body;
    EXPECT_EQ(calls_, "out back ");
    EXPECT_EQ(doc.text, "keep");
    EXPECT_EQ(doc.cursor, 2u);
    EXPECT_EQ(stray_files(), 0) << body;
  }
}

TEST_F(EditorRun, ACommandThatCannotRunIsAFailure) {
  env_.set("EDITOR", (dir_ + "/missing").c_str());
  Document doc{"keep", 4};
  EXPECT_FALSE(run(doc));
  EXPECT_EQ(doc.text, "keep");
  EXPECT_EQ(stray_files(), 0);
}

TEST_F(EditorRun, NoEditorAnywhereIsAFailureWithoutSteppingOut) {
  env_.set("EDITOR", nullptr);
  env_.set("PATH", dir_.c_str());  // nothing named editor, vi or nano there
  Document doc{"keep", 4};
  EXPECT_FALSE(run(doc));
  // Neither callback ran, so the lack of an editor is noticed before the terminal is handed over.
  EXPECT_EQ(calls_, "");
  EXPECT_EQ(doc.text, "keep");
}

TEST(TempFile, NoFileWhereTheDirectoryIsMissing) {
  test_support::EnvScope env;
  env.set("TMPDIR", "/nonexistent/dir");
  // The failure is reported through created(); an exception from the constructor would fail this
  // test.
  TempFile file("x");
  EXPECT_FALSE(file.created());
}

}  // namespace
}  // namespace input

/*
 * Checks how a clipboard tool is picked for writing and for reading, in three layers. The choice
 * itself runs on plain tables, with a set of names standing in for the installed tools. The PATH
 * search runs on real files in a temporary directory, which is also made the working directory.
 * The process-wide choice is requested from several threads at once and again after PATH has
 * changed. These last two tests alter the environment or working directory of the whole process,
 * so they must not overlap with other tests in it.
 */
#include "clipboard/backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix.h"
#include "test_support.h"

namespace {

using clipboard::Backend;
using platform::OSType;

// Writing and reading are chosen separately, so half a family serves one direction: with wl-copy
// and xclip on Linux, writing gets Wayland, while reading finds no wl-paste and falls to Xclip.
// The Termux tools count only with the termux flag and pbcopy/pbpaste only on MacOS, where xsel
// still goes before them. Tmux comes last.
TEST(ChooseBackends, FirstFamilyOfEachOrder) {
  const struct {
    std::set<std::string_view> tools;
    bool termux;
    OSType os;
    bool tmux;
    Backend want_write, want_read;
  } cases[] = {
      {{}, false, OSType::Linux, false, Backend::None, Backend::None},
      {{"wl-copy", "wl-paste", "xclip", "xsel"}, false, OSType::Linux, true, Backend::Wayland, Backend::Wayland},
      {{"wl-copy", "xclip"}, false, OSType::Linux, false, Backend::Wayland, Backend::Xclip},
      {{"wl-paste", "xsel"}, false, OSType::Linux, false, Backend::Xsel, Backend::Wayland},
      {{"xclip", "xsel"}, false, OSType::Linux, false, Backend::Xclip, Backend::Xclip},
      {{"xsel"}, false, OSType::Linux, true, Backend::Xsel, Backend::Xsel},
      {{}, false, OSType::Linux, true, Backend::Tmux, Backend::Tmux},
      {{"termux-clipboard-set", "termux-clipboard-get"}, false, OSType::Android, false, Backend::None, Backend::None},
      {{"termux-clipboard-set", "termux-clipboard-get", "wl-copy", "wl-paste"}, true, OSType::Android, false,
       Backend::Termux, Backend::Termux},
      {{"termux-clipboard-set", "xclip"}, true, OSType::Android, false, Backend::Termux, Backend::Xclip},
      {{"termux-clipboard-get"}, true, OSType::Android, true, Backend::Tmux, Backend::Termux},
      {{"pbcopy", "pbpaste"}, false, OSType::Linux, false, Backend::None, Backend::None},
      {{"pbcopy", "pbpaste"}, false, OSType::MacOS, true, Backend::MacOS, Backend::MacOS},
      {{"pbcopy", "xsel"}, false, OSType::MacOS, true, Backend::Xsel, Backend::Xsel},
      {{"pbcopy"}, false, OSType::MacOS, true, Backend::MacOS, Backend::Tmux},
  };
  for (const auto& c : cases) {
    const auto exists = [&c](std::string_view name) { return c.tools.contains(name); };
    const auto got = clipboard::choose_backends(exists, c.termux, c.os, c.tmux);
    // The rows have no names, so the label spells out the inputs of the one that failed.
    const auto label = testing::PrintToString(std::vector<std::string>(c.tools.begin(), c.tools.end())) +
                       " termux=" + std::to_string(c.termux) + " os=" + std::string(platform::to_string(c.os)) +
                       " tmux=" + std::to_string(c.tmux);
    EXPECT_EQ(got.write_backend, c.want_write) << label;
    EXPECT_EQ(got.read_backend, c.want_read) << label;
  }
}

// The write names are asked first, then the read names, and each search stops at its first hit:
// with xclip and wl-paste present, xsel is never asked for. A change in the order of preference
// has to be made in these lists too.
TEST(ChooseBackends, NamesAskedInOrderUntilTheFirstFound) {
  const struct {
    std::set<std::string_view> tools;
    bool termux;
    OSType os;
    std::vector<std::string_view> want_asked;
  } cases[] = {
      {{}, false, OSType::Linux, {"wl-copy", "xclip", "xsel", "wl-paste", "xclip", "xsel"}},
      {{}, true, OSType::Android,
       {"termux-clipboard-set", "wl-copy", "xclip", "xsel", "termux-clipboard-get", "wl-paste", "xclip", "xsel"}},
      {{}, false, OSType::MacOS, {"wl-copy", "xclip", "xsel", "pbcopy", "wl-paste", "xclip", "xsel", "pbpaste"}},
      {{"xclip", "wl-paste"}, false, OSType::Linux, {"wl-copy", "xclip", "wl-paste"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> asked;
    const auto exists = [&](std::string_view name) {
      asked.push_back(name);
      return c.tools.contains(name);
    };
    // The tmux flag is on, yet no list holds "tmux": that fallback is taken from the flag without
    // a lookup.
    clipboard::choose_backends(exists, c.termux, c.os, true);
    EXPECT_EQ(asked, c.want_asked);
  }
}

// Plain numbers pin the values of Backend as well as the names, so an enumerator inserted in the
// middle fails here. Both 1 and the out-of-list 8 give "unknown".
TEST(Backend, Names) {
  const struct {
    int in;
    std::string_view want;
  } cases[] = {{0, "none"}, {1, "unknown"}, {2, "termux"}, {3, "wayland"}, {4, "xclip"},
               {5, "xsel"}, {6, "macos"},   {7, "tmux"},   {8, "unknown"}};
  for (const auto& c : cases) EXPECT_EQ(clipboard::to_string(static_cast<Backend>(c.in)), c.want) << c.in;
}

using test_support::EnvScope;

// A directory of fake tools, removed at the end of the test.
struct ToolDir {
  std::filesystem::path path;
  ToolDir() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-backend-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ToolDir() { std::filesystem::remove_all(path); }
  void add(const char* name, mode_t mode = 0755) const {
    const auto p = path / name;
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the chmod. A stream creates files without execute permission, which is why the mode
    // is set separately.
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    ::chmod(p.c_str(), mode);
  }
};

struct CwdScope {
  // Initialized before the constructor body runs, so it holds the directory that was current
  // before the change.
  std::filesystem::path saved = std::filesystem::current_path();
  explicit CwdScope(const std::filesystem::path& to) { std::filesystem::current_path(to); }
  ~CwdScope() { std::filesystem::current_path(saved); }
};

TEST(CommandExists, SearchPath) {
  ToolDir dir;
  dir.add("tool");
  dir.add("plain", 0644);
  std::filesystem::create_directory(dir.path / "folder");
  const std::string d = dir.path.string();
  const struct {
    const char* path;  // nullptr: PATH unset
    std::string_view name;
    bool want;
  } cases[] = {
      {nullptr, "tool", false},
      {"", "tool", false},
      {"/nonexistent", "tool", false},
      {"DIR", "", false},
      {"DIR", "tool", true},
      {"DIR", "plain", false},
      {"DIR", "missing", false},
      {"DIR", "folder", true},  // only the execute permission is tested
      {"DIR/", "tool", true},
      {"/nonexistent:DIR", "tool", true},
      // empty entries stand for the current directory, which is DIR here
      {"/nonexistent:", "tool", true},
      {":/nonexistent", "tool", true},
      {"/nonexistent::/usr/bin", "tool", true},
      {"/nonexistent:/usr/bin", "tool", false},
  };
  // Lets an empty PATH entry find the tool: "/nonexistent:" ends in one, which makes the candidate
  // plain "tool", resolved here. Declared after dir, so the old directory is restored before this
  // one is removed.
  CwdScope cwd(dir.path);
  for (const auto& c : cases) {
    EnvScope env;
    std::string value;
    if (c.path) {
      value = c.path;
      // The temporary path is known only at run time, so the tables write DIR for it; one
      // replacement is enough, as no row holds it twice.
      if (const auto at = value.find("DIR"); at != std::string::npos) value.replace(at, 3, d);
    }
    env.set("PATH", c.path ? value.c_str() : nullptr);
    EXPECT_EQ(platform::command_exists(c.name), c.want) << (c.path ? c.path : "(unset)") << " " << c.name;
  }
}

// The first call decides for the whole process; later PATH changes are not seen.
TEST(DetectBackends, ChosenOnceForTheProcess) {
  // Needs to be the first use of detect_backends in the process: an earlier call would have fixed
  // the choice from another PATH.
  ToolDir first;
  first.add("xsel");
  first.add("tmux");
  ToolDir later;
  later.add("wl-copy");
  later.add("wl-paste");
  EnvScope env;
  // The variables platform::detect reads for its Termux and Android flags, cleared so that the
  // host's own values do not count.
  for (const char* name : {"TERMUX_VERSION", "PREFIX", "ANDROID_ROOT", "ANDROID_DATA"}) env.set(name, nullptr);
  env.set("TMUX", "/tmp/kova-no-server,1,0");
  env.set("PATH", first.path.c_str());

  // Sized before the threads start and never resized, so each thread can write its own element
  // through a reference without a lock.
  std::vector<clipboard::Backends> seen(6);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = clipboard::detect_backends(); });
  // Joined before the results are read and before PATH is changed again, as setting the
  // environment while another thread reads it is a race.
  for (auto& t : threads) t.join();
  for (const auto& b : seen) {
    EXPECT_EQ(b.write_backend, Backend::Xsel);
    EXPECT_EQ(b.read_backend, Backend::Xsel);
  }

  // A fresh search would now find wl-copy and wl-paste and give Wayland, so getting Xsel again
  // shows that the first choice was kept.
  env.set("PATH", later.path.c_str());
  EXPECT_EQ(clipboard::detect_backends().write_backend, Backend::Xsel);
  EXPECT_EQ(clipboard::detect_backends().read_backend, Backend::Xsel);
}

}  // namespace

/*
 * Checks how the platform record is put together from os-release text, the running kernel,
 * environment variables and probe paths. Most detection tests hand detect() a DetectPaths that
 * points into a fresh temporary directory or at nothing, which keeps the host's own files out of
 * the result. The variables belong to the whole process, so the tests that depend on them set all
 * four first. detect() looks again at every call, while detect_once() keeps one record for the
 * process. The kernel checks expect to run on Linux.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using Pairs = std::map<std::string, std::string, std::less<>>;

// The rows fix the order of the steps: a line is split at its first "=", both sides lose spaces,
// tabs and CR, and only then does a value lose its double quotes. Hence " spaced " keeps its inner
// blanks. A lone quote stays, as it cannot both open and close. Backslashes and single quotes are
// plain text, and a repeated key takes its last value.
TEST(ParseOsRelease, Lines) {
  const struct {
    std::string_view in;
    Pairs want;
  } cases[] = {
      {"ID=debian\nNAME=\"Debian GNU/Linux\"\n", {{"ID", "debian"}, {"NAME", "Debian GNU/Linux"}}},
      {"ID='debian'", {{"ID", "'debian'"}}},
      {"ID=\"", {{"ID", "\""}}},
      {"ID=\"\"", {{"ID", ""}}},
      {"ID = \"x", {{"ID", "\"x"}}},
      {"ID=\" spaced \"", {{"ID", " spaced "}}},
      {" \tID \t=\t \"a b\" \t\r\n", {{"ID", "a b"}}},
      {"ID=x # note", {{"ID", "x # note"}}},
      {"ID=a\\nb", {{"ID", "a\\nb"}}},
      {"=x\n#ID=y\n  # NAME=z\nnoequals\nid=lower\n", {{"id", "lower"}}},
      {"ID=a\r\nNAME=b\r\n", {{"ID", "a"}, {"NAME", "b"}}},
      {"ID=a\nID=b\n", {{"ID", "b"}}},
      {"ID=a=b", {{"ID", "a=b"}}},
      {"ID=\n", {{"ID", ""}}},
      {"\vID=a\f", {{"\vID", "a\f"}}},
      {"\n\n  \t\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::parse_os_release(c.in), c.want) << testing::PrintToString(std::string(c.in));
  }
}

// A private directory removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X, so the pattern has to be a writable string
    // that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-platform-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // Everything made inside goes too, so the object must outlive each detect() call that reads its
  // files.
  ~TempDir() { std::filesystem::remove_all(path); }
  // With nullopt nothing is written but the path is still returned, which gives a candidate that
  // does not exist. The stream is a temporary, closed at the end of its statement, so the contents
  // are on file before the caller gets the path.
  std::string file(const std::string& name, std::optional<std::string_view> contents) const {
    const auto p = path / name;
    if (contents) std::ofstream(p, std::ios::binary) << *contents;
    return p.string();
  }
};

// Holds just the distro fields, so that one comparison covers them and leaves out what depends on
// the host's kernel.
struct Distro {
  std::string id, name, version, codename, id_like;
  bool operator==(const Distro&) const = default;
};

Distro distro_of(const platform::PlatformInfo& info) {
  // Filled by position: all five are strings, so a swapped pair would still compile.
  return {info.distro_id, info.distro_name, info.distro_version, info.distro_codename, info.distro_id_like};
}

// The first candidate that yields at least one pair supplies the whole record; a file with none is
// passed over like a missing one.
TEST(Detect, OsReleaseCandidates) {
  constexpr std::string_view full =
      "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\nID=debian\n"
      "ID_LIKE=\"ubuntu debian\"\nPRETTY_NAME=\"Debian\"\n";
  const Distro from_full{"debian", "Debian GNU/Linux", "12", "bookworm", "ubuntu debian"};
  const struct {
    const char* label;
    std::optional<std::string_view> first;  // nullopt: the file is missing
    std::optional<std::string_view> second;
    Distro want;
  } cases[] = {
      {"first missing", std::nullopt, full, from_full},
      {"first only comments", "# a comment\n\n   \n#ID=x\n", full, from_full},
      {"first without a usable =", "ID\n=debian\n", full, from_full},
      {"first has one pair: never merged", "ID=alpine\n", full, {"alpine", "", "", "", ""}},
      {"first used", full, "ID=other\n", from_full},
      {"both missing", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A new directory for each row: a "first" file left by an earlier row would otherwise be found
    // where this row wants it missing.
    TempDir dir;
    platform::DetectPaths paths;
    paths.os_release = {dir.file("first", c.first), dir.file("second", c.second)};
    paths.termux = {};
    EXPECT_EQ(distro_of(platform::detect(paths)), c.want) << c.label;
  }
}

TEST(Detect, UnreadableCandidatePassesOn) {
  TempDir dir;
  // A directory in the file's place cannot be read as text even by root, whom permission bits
  // would not stop.
  std::filesystem::create_directory(dir.path / "first");
  platform::DetectPaths paths;
  paths.os_release = {(dir.path / "first").string(), dir.file("second", "ID=debian\n")};
  paths.termux = {};
  EXPECT_EQ(platform::detect(paths).distro_id, "debian");
}

TEST(Detect, KernelIdentity) {
  platform::DetectPaths paths;
  paths.termux = {};
  const platform::PlatformInfo info = platform::detect(paths);
  EXPECT_EQ(info.kernel_name, "Linux");
  // Release and machine differ between hosts, so they are only required to be present.
  EXPECT_FALSE(info.kernel_release.empty());
  EXPECT_FALSE(info.machine.empty());
  EXPECT_TRUE(info.is_linux);
}

using test_support::EnvScope;

// One sign is enough for Termux: a version that is not empty, a PREFIX naming com.termux in lower
// case, or either probe path. Termux implies Android, but the Android variables alone do not imply
// Termux. Empty variables count as unset.
TEST(Detect, TermuxAndAndroid) {
  enum Probe { NoPath, FirstPath, SecondPath };
  using platform::OSType;
  const struct {
    const char* termux_version;
    const char* prefix;
    const char* android_root;
    const char* android_data;
    Probe path;
    bool termux, android;
    OSType os;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, NoPath, false, false, OSType::Linux},
      {"", "", "", "", NoPath, false, false, OSType::Linux},
      {"0.118.0", nullptr, nullptr, nullptr, NoPath, true, true, OSType::Android},
      {nullptr, "/data/data/com.termux/files/usr", nullptr, nullptr, NoPath, true, true, OSType::Android},
      {nullptr, "/usr", nullptr, nullptr, NoPath, false, false, OSType::Linux},
      {nullptr, "/data/data/COM.TERMUX", nullptr, nullptr, NoPath, false, false, OSType::Linux},
      {nullptr, nullptr, "/system", nullptr, NoPath, false, true, OSType::Android},
      {nullptr, nullptr, "", "/data", NoPath, false, true, OSType::Android},
      {nullptr, nullptr, nullptr, nullptr, FirstPath, true, true, OSType::Android},
      {nullptr, nullptr, nullptr, nullptr, SecondPath, true, true, OSType::Android},
      {"1", nullptr, "/system", nullptr, FirstPath, true, true, OSType::Android},
  };
  for (const auto& c : cases) {
    TempDir dir;
    EnvScope env;
    env.set("TERMUX_VERSION", c.termux_version);
    env.set("PREFIX", c.prefix);
    env.set("ANDROID_ROOT", c.android_root);
    env.set("ANDROID_DATA", c.android_data);
    platform::DetectPaths paths;
    paths.os_release = {};
    paths.termux = {(dir.path / "termux").string(), (dir.path / "termux-usr").string()};
    // Both paths are always handed over, and at most one exists, so SecondPath shows that the
    // search goes on after a missing first one.
    if (c.path != NoPath) std::filesystem::create_directory(paths.termux[c.path == FirstPath ? 0 : 1]);

    const platform::PlatformInfo info = platform::detect(paths);
    // Null pointers are shown as "-", since a std::string cannot be built from one.
    const auto label = testing::PrintToString(std::vector<std::string>{
        c.termux_version ? c.termux_version : "-", c.prefix ? c.prefix : "-",
        c.android_root ? c.android_root : "-", c.android_data ? c.android_data : "-", std::to_string(c.path)});
    EXPECT_EQ(info.is_termux, c.termux) << label;
    EXPECT_EQ(info.is_android, c.android) << label;
    EXPECT_EQ(info.os, c.os) << label;
    // Holds in the Android rows as well: os names the system, while this flag stays set beside it.
    EXPECT_TRUE(info.is_linux) << label;
  }
}

TEST(Platform, DefaultRecord) {
  const platform::PlatformInfo info;
  EXPECT_EQ(info.os, platform::OSType::Unknown);
  EXPECT_FALSE(info.is_linux || info.is_termux || info.is_android);
  EXPECT_TRUE(info.kernel_name.empty() && info.distro_id.empty());
}

TEST(Platform, ToString) {
  const struct {
    // An int, so that rows can hold values without an enumerator, such as 99 and -1; the rows 0 to
    // 4 also fix the enumerators' numbers.
    int in;
    std::string_view want;
  } cases[] = {
      {0, "linux"}, {1, "macos"}, {2, "windows"}, {3, "android"}, {4, "unknown"}, {5, "unknown"}, {99, "unknown"}, {-1, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::to_string(static_cast<platform::OSType>(c.in)), c.want) << c.in;
  }
}

TEST(Platform, DetectOnceSharedAcrossThreads) {
  EnvScope env;
  // Has to come before the first detect_once() call, whose result stays for the rest of the
  // process.
  for (const char* name : {"TERMUX_VERSION", "PREFIX", "ANDROID_ROOT", "ANDROID_DATA"}) env.set(name, nullptr);
  std::vector<const platform::PlatformInfo*> seen(8);
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts, so the slots do not move. Each thread
  // writes only its own, and they are read after the joins, so no lock is needed.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &platform::detect_once(); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->kernel_name, "Linux");

  // Later changes of the environment are not seen.
  ASSERT_FALSE(seen[0]->is_termux);
  env.set("TERMUX_VERSION", "0.118.0");
  // Shows that the new variable does take effect, so the false on the next line can only come from
  // the kept record.
  EXPECT_TRUE(platform::detect().is_termux);
  EXPECT_FALSE(platform::detect_once().is_termux);
  EXPECT_EQ(&platform::detect_once(), seen[0]);
}

}  // namespace

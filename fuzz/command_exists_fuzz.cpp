// The search-path walk of command_exists. The fuzzer's bytes become PATH and
// a tool name, in a scratch directory that holds an executable "tool" (also
// in its subdirectory bin/) and a non-executable "plain". The answer must be
// the one of splitting PATH at every ":" (empty entries meaning the current
// directory) and asking access(X_OK) about each candidate.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/posix.h"

namespace {

void make_file(const std::string& path, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  FUZZ_CHECK(::chmod(path.c_str(), mode) == 0);
}

std::string make_scratch() {
  char pattern[] = "/tmp/kova-command-exists-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
  const std::string d = pattern;
  FUZZ_CHECK(::mkdir((d + "/bin").c_str(), 0755) == 0);
  make_file(d + "/tool", 0755);
  make_file(d + "/bin/tool", 0755);
  make_file(d + "/plain", 0644);
  make_file(d + "/bin/plain", 0644);
  FUZZ_CHECK(::chdir(d.c_str()) == 0);
  return d;
}

// once per process: a scratch directory to stand in, with its files, removed
// at exit (registered after the string, so it runs while the string lives)
const std::string& scratch() {
  static const std::string dir = make_scratch();
  static const bool cleanup = std::atexit([] {
    const std::string& root = scratch();
    for (const char* f : {"/tool", "/plain", "/bin/tool", "/bin/plain"}) ::unlink((root + f).c_str());
    ::rmdir((root + "/bin").c_str());
    ::rmdir(root.c_str());
  }) == 0;
  (void)cleanup;
  return dir;
}

bool expected(std::string_view path, std::string_view name) {
  if (path.empty() || name.empty()) return false;
  std::size_t from = 0;
  for (;;) {
    std::size_t to = from;
    while (to < path.size() && path[to] != ':') ++to;
    const std::string_view entry = path.substr(from, to - from);
    const std::string candidate = entry.empty() ? std::string(name) : std::string(entry) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (to == path.size()) return false;
    from = to + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = scratch();
  fuzz::Reader in(data, size);
  static constexpr std::string_view names[] = {"tool", "plain", "missing", "bin/tool", ""};
  const std::uint8_t pick = in.byte();
  std::string name(pick < 5 ? names[pick] : in.until('\0'));
  // a NUL ends the text that the system sees
  name = name.substr(0, name.find('\0'));

  // "@" in the fuzzer's bytes stands for the scratch directory, to reach it
  // by absolute path as well as by relative ones
  std::string path;
  for (const char c : in.rest) {
    if (c == '\0') break;
    if (c == '@') path += dir;
    else path += c;
  }
  // setenv keeps every value it was ever given; putenv of one buffer does not
  static char variable[8192];
  path.resize(std::min(path.size(), sizeof variable - 6));
  std::memcpy(variable, "PATH=", 5);
  std::memcpy(variable + 5, path.c_str(), path.size() + 1);
  FUZZ_CHECK(::putenv(variable) == 0);
  FUZZ_CHECK(platform::command_exists(name) == expected(path, name));
  return 0;
}

#include "platform/platform.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/posix.h"

namespace platform {

namespace {

// Vertical tab and form feed are deliberately not in the set.
constexpr std::string_view blanks = " \t\r\n";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Plain system calls, not streams: the first stream of a process sets up
// its locale, which would cost the first clipboard read a tenth of a
// millisecond. A read error part way (a directory) keeps what came before it.
std::string read_file(const std::string& path, bool& opened) {
  const int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  opened = fd >= 0;
  if (!opened) return {};
  std::string contents;
  char block[4096];
  ssize_t n;
  while ((n = retry_on_eintr([&] { return ::read(fd, block, sizeof block); })) > 0) {
    contents.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

// On Linux a readable directory opens for reading, which is what the Termux
// paths are.
bool can_open(const std::string& path) {
  const int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool termux_signs(const DetectPaths& paths) {
  bool found = env_set("TERMUX_VERSION");
  if (!found) {
    const char* prefix = std::getenv("PREFIX");
    found = prefix != nullptr && std::strstr(prefix, "com.termux") != nullptr;
  }
  // The paths are probed even after an environment sign; the second only
  // when the first fails.
  for (const auto& path : paths.termux) {
    if (can_open(path)) {
      found = true;
      break;
    }
  }
  return found;
}

}  // namespace

std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view contents) {
  std::map<std::string, std::string, std::less<>> pairs;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    const std::string_view raw = contents.substr(0, end);
    contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);

    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    pairs.insert_or_assign(std::string(key), std::string(value));
  }
  return pairs;
}

PlatformInfo detect(const DetectPaths& paths) {
  PlatformInfo info;
  info.os = OSType::Linux;
  info.is_linux = true;

  utsname names;
  std::memset(&names, 0, sizeof names);
  if (uname(&names) == 0) {
    info.kernel_name = names.sysname;
    info.kernel_release = names.release;
    info.machine = names.machine;
  }

  // The two files are alternatives: pairs are never merged.
  for (const auto& path : paths.os_release) {
    bool opened = false;
    const std::string contents = read_file(path, opened);
    if (!opened) continue;
    const auto pairs = parse_os_release(contents);
    if (pairs.empty()) continue;
    const auto copy = [&pairs](std::string_view key, std::string& field) {
      if (const auto it = pairs.find(key); it != pairs.end()) field = it->second;
    };
    copy("ID", info.distro_id);
    copy("NAME", info.distro_name);
    copy("VERSION_ID", info.distro_version);
    copy("VERSION_CODENAME", info.distro_codename);
    copy("ID_LIKE", info.distro_id_like);
    break;
  }

  info.is_termux = termux_signs(paths);
  info.is_android = env_set("ANDROID_ROOT") || env_set("ANDROID_DATA") || info.is_termux;
  if (info.is_android && info.os == OSType::Linux) info.os = OSType::Android;
  return info;
}

const PlatformInfo& detect_once() {
  static std::once_flag once;
  static PlatformInfo info;
  // call_once leaves the flag unset when detect throws, so the next caller retries.
  std::call_once(once, [] { info = detect(); });
  return info;
}

std::string_view to_string(OSType os) noexcept {
  switch (os) {
    case OSType::Linux: return "linux";
    case OSType::MacOS: return "macos";
    case OSType::Windows: return "windows";
    case OSType::Android: return "android";
    default: return "unknown";
  }
}

}  // namespace platform

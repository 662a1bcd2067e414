// What the process runs on: operating system kind, kernel and distribution
// identity, and the Termux/Android flags; detected once per process.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class OSType : std::int32_t {
  Linux = 0,
  MacOS = 1,
  Windows = 2,
  Android = 3,
  Unknown = 4,
};

struct PlatformInfo {
  OSType os = OSType::Unknown;
  std::string kernel_name;
  std::string kernel_release;
  std::string machine;
  bool is_linux = false;
  bool is_termux = false;
  bool is_android = false;
  std::string distro_id;
  std::string distro_name;
  std::string distro_version;
  std::string distro_codename;
  std::string distro_id_like;
};

// Where detection looks; tests point these at files of their own.
struct DetectPaths {
  // os-release candidates, in order; the first that yields a pair is used alone
  std::vector<std::string> os_release{"/etc/os-release", "/usr/lib/os-release"};
  // a Termux sign when one of them can be opened for reading
  std::vector<std::string> termux{"/data/data/com.termux", "/data/data/com.termux/files/usr"};
};

// os-release contents to key/value pairs: trimmed, split at the first "=",
// one pair of enclosing double quotes removed, later keys win
std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view contents);

// a fresh detection on every call; keeps nothing
PlatformInfo detect(const DetectPaths& paths = DetectPaths{});
// the process-wide record, filled by the first call; a detection that throws
// leaves it unfilled for the next caller
const PlatformInfo& detect_once();

// "linux", "macos", "windows", "android"; "unknown" for anything else
std::string_view to_string(OSType os) noexcept;

}  // namespace platform

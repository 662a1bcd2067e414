// Small fixtures shared by the C++ tests.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "input/terminal/io.h"

namespace test_support {

// A pipe standing in for a terminal or a tool's end: the test writes, the code reads.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_writer();
    ::close(read_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_writer() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// A pseudo-terminal of 24x80: the code under test gets the slave, the test
// plays the terminal on the master.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize size{24, 80, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  termios attributes() const {
    termios t{};
    if (::tcgetattr(slave, &t) != 0) throw std::runtime_error("tcgetattr");
    return t;
  }
};

// Sets or unsets environment variables for one scope.
class EnvScope {
 public:
  EnvScope() = default;
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The processes of group pgid that have not ended, from /proc. Zombies do
// not count: who reaps an orphan (init, a subreaper) is not up to the test.
inline int live_members(pid_t pgid) {
  int live = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // already gone
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    if (std::sscanf(stat.c_str() + comm_end + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

// true once group pgid has no live process; waits up to 20 seconds
inline bool group_ends(pid_t pgid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (live_members(pgid) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The whole of a file another process writes, once it ends in a line feed;
// "" after 20 seconds without one.
// a per-process path in the temporary directory, named by the test
inline std::string temp_path(const char* prefix, const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()) + name))
      .string();
}

// the whole file
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string wait_for_line(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!all.empty() && all.back() == '\n') return all;
    if (std::chrono::steady_clock::now() > give_up) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One byte, and the waits for one, through the terminal layer's reads: the
// tests of reading ask for what the run itself never does.
inline unsigned char read_byte(int fd) { return static_cast<unsigned char>(input::read_some(fd, 1)[0]); }
inline bool wait_readable(int fd, int timeout_ms) {
  return input::wait_for_input(fd, timeout_ms) == input::WaitEnd::Input;
}
inline bool read_byte_within(int fd, int timeout_ms, unsigned char& byte) {
  if (!wait_readable(fd, timeout_ms)) return false;
  byte = read_byte(fd);
  return true;
}

}  // namespace test_support

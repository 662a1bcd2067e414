#include "input/terminal/child_process.h"

#include <fcntl.h>
#include <paths.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/posix.h"
#include "platform/spawn.h"

namespace input {

using platform::retry_on_eintr;

namespace {

constexpr std::string_view file_suffix = ".md";

}  // namespace

TempFile::TempFile(std::string_view content) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  pattern += "/kova-prompt-XXXXXX";
  pattern += file_suffix;
  // mkstemps makes the file 0600 and opens it O_EXCL: no one else's file is used
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(file_suffix.size()));
  if (fd == -1) return;
  const bool written = platform::write_all(fd, content);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(pattern.c_str());
    return;
  }
  path_ = std::move(pattern);
}

TempFile::~TempFile() {
  if (created()) ::unlink(path_.c_str());
}

std::optional<std::string> TempFile::read() const {
  const int fd = retry_on_eintr([&] { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd == -1) return std::nullopt;
  std::string content;
  char chunk[65536];
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); });
    if (n == -1) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

int run_on_file(const std::string& command, const std::string& path, int input_fd, int output_fd) {
  // Made before the child starts: until its exec it may only make
  // async-signal-safe calls. The file name is an argument, never part of the
  // command text, so no name can run as a command.
  const std::string script = command + " \"$1\"";
  // /bin/sh, or on Android (Termux) /system/bin/sh: there is no /bin there
  const char* const argv[] = {_PATH_BSHELL, "-c", script.c_str(), "sh", path.c_str(), nullptr};

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  auto restore = [&] {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
  };

  // the caller's dispositions: a handler becomes the default at exec, an ignored signal stays ignored
  const platform::SignalAction in_child[] = {{SIGINT, old_int}, {SIGQUIT, old_quit}};
  platform::SpawnOptions options;
  options.argv = argv;
  options.search_path = false;
  options.streams[0] = input_fd == 0 ? platform::inherit() : platform::use_fd(input_fd);
  options.streams[1] = output_fd == 1 ? platform::inherit() : platform::use_fd(output_fd);
  options.signal_actions = in_child;
  const pid_t pid = platform::spawn(options).pid;
  if (pid == -1) {
    restore();
    return -1;
  }
  int status = 0;
  const pid_t waited = retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
  restore();
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace input

// The system calls of the external editor: its temporary file, and running
// it as a child on the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace input {

// A new file holding content: mkstemps in $TMPDIR (or /tmp), mode 0600,
// suffix ".md". Removed by the destructor. created() is false when the file
// could not be made or written; nothing is left behind then.
class TempFile {
 public:
  explicit TempFile(std::string_view content);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // the whole file, or none when it cannot be read
  std::optional<std::string> read() const;

 private:
  std::string path_;
};

// Runs /bin/sh -c '<command> "$1"' sh <path> (the system's shell; on
// Android /system/bin/sh) with the terminal as its standard input and
// output, and waits for it, SIGINT and SIGQUIT ignored meanwhile (they are
// the child's, as with system()). Its exit status, or -1 when it could not
// start or was ended by a signal.
int run_on_file(const std::string& command, const std::string& path, int input_fd, int output_fd);

}  // namespace input

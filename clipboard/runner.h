// Running a clipboard tool as a child process: text in, or output captured.
// No shell; the tool is found through PATH by execvp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace clipboard {

// A command: tool name, arguments, then a null entry (execvp's form).
using Command = const char* const*;

struct CommandResult {
  int exit_code = -1;  // the tool's exit status, or -1
  std::string output;  // everything the tool wrote on its standard output
};

// Sees each piece of a tool's output as it is read, in order, on the thread
// that runs the tool, whatever the run's outcome.
using OutputWatch = std::function<void(std::string_view)>;

// A tool still running this long after it started is killed and the run fails.
inline constexpr int tool_time_limit_ms = 10000;

// runs command with text on its standard input (stdout and stderr to
// /dev/null); its exit status 0..255, or -1 (empty command, pipe/start/wait
// failure, ended by a signal, killed at the time limit); 127 when not found
int run_with_input(Command command, std::string_view text, int time_limit_ms = tool_time_limit_ms);
// runs command with standard output captured (stdin and stderr /dev/null);
// output keeps what was read whatever the status. Once the tool
// has ended, what it wrote is taken at once, even when a process it left
// behind still holds its output open.
// The tool runs in a process group of its own, so that a read cut short
// (time limit, cancel) kills whatever it started along with it. On Linux it
// also gets SIGKILL when the calling thread ends (PR_SET_PDEATHSIG, which
// follows the thread, not the process): the run waits for its tool, so only
// the death of the program ends the thread first. The editor reads on a
// std::async thread that lives until the read ends, which is as good.
CommandResult run_and_capture(Command command, int time_limit_ms = tool_time_limit_ms,
                              const OutputWatch& watch = {});
// the output of a run that exited with status 0, otherwise ""
std::string command_output(Command command, int time_limit_ms = tool_time_limit_ms, const OutputWatch& watch = {});

// A way to stop tool runs from another thread: once cancel() is called, the
// runs of a thread inside a CancelScope for it kill their tool at once, reap
// it and fail, and later runs there fail without starting one.
class Cancel {
 public:
  Cancel();   // without a pipe (descriptors exhausted) it cannot cancel
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;
  void cancel();  // safe from any thread, more than once
  int fd() const { return read_end_; }  // readable (hung up) once cancelled

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};
class CancelScope {
 public:
  explicit CancelScope(const Cancel& cancel);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  int saved_;
};

// writes "<line>\n" to descriptor 2 in one write; errors ignored
void report(std::string_view line);

}  // namespace clipboard

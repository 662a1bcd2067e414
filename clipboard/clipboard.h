// The system clipboard, through the clipboard tool installed on the machine.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "clipboard/runner.h"

namespace clipboard {

// The lines an operation writes on standard error, named at the call:
// set_text(text, {.debug = true}).
struct Reports {
  bool warn_tty = false;  // that the text went to or came from the tmux buffer
  bool debug = false;     // which tool served, or that the operation failed
};

// true when the chosen tool stored the text (exit status 0) and, for the X
// tools, the text can be read back, so that a read right after gets it
bool set_text(std::string_view text, Reports reports = {});
// the clipboard's text, one trailing line feed removed; "" when nothing could
// be read. The watch sees the tool's output as it comes, line feed and all.
std::string get_text(Reports reports = {}, const OutputWatch& watch = {});

// Sends SIGKILL to the process group of every tool read in flight (run_and_capture),
// for a handler of a fatal signal to call before the program dies: async-
// signal-safe (lock-free atomic loads and kill; errno kept). The runs see
// their tools killed and fail; nothing is reaped here. Up to 64 reads at
// once are listed; a tool that has ended normally is no longer, even if
// something it started still runs. Tools a set runs are never
// touched: what a set leaves behind serves the selection.
void kill_reads_in_flight() noexcept;

class Cancel;

// A quiet get_text on a thread of its own, for a caller that must not wait
// for the tool. on_done runs on that thread once the text is there (or the
// read failed); the caller then takes it. The watch, if any, runs there too,
// before on_done. Destroying the read first stops the tool at once and
// waits for the thread: it never outlives its owner.
class BackgroundRead {
 public:
  explicit BackgroundRead(std::function<void()> on_done, OutputWatch watch = {});
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // true once the read has finished, never blocking
  bool done() const;
  // after done(): the text as get_text gives it, or none when the read
  // raised (it never lands then); once
  std::optional<std::string> take();

 private:
  std::shared_ptr<Cancel> cancel_;
  std::future<std::string> result_;
  std::thread thread_;
};

}  // namespace clipboard

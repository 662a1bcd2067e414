// The system clipboard, through the clipboard tool installed on the machine.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// An image the clipboard holds, as the tool gives it.
struct Image {
  std::string data;
  std::string mime;  // "image/png", "image/bmp", ...
};

// the types the clipboard offers, one per line of the tool's list, as it
// names them (the X tools list targets such as UTF8_STRING too); empty
// where the tool cannot say (xsel, the tmux buffer) or the read failed
std::vector<std::string> get_types(Reports reports = {});
// the clipboard's image: "image/png" where offered, else the first other
// "image/" type offered; none when it holds no image or the read failed
std::optional<Image> get_image(Reports reports = {});

// the lines of a type list, without empty ones and a CR before the LF
std::vector<std::string> parse_types(std::string_view listed);
// the image type a read asks for, from the types offered
std::optional<std::string> image_type(const std::vector<std::string>& types);
// true when one of them is plain text ("text/plain...", UTF8_STRING, STRING, TEXT)
bool offers_text(const std::vector<std::string>& types);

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
// before on_done. With `images`, the read first asks which types are
// offered, where the tool can say: an image with no plain text beside it is
// read in place of the text (which is then empty). Destroying the read first
// stops the tool at once and waits for the thread: it never outlives its
// owner.
class BackgroundRead {
 public:
  explicit BackgroundRead(std::function<void()> on_done, OutputWatch watch = {}, bool images = false);
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // true once the read has finished, never blocking
  bool done() const;
  // after done(): the text as get_text gives it, or none when the read
  // raised (it never lands then); once
  std::optional<std::string> take();
  // after take(): the image read in place of the text, if any; once
  std::optional<Image> take_image();

  struct Found {
    std::string text;
    std::optional<Image> image;
  };

 private:
  std::shared_ptr<Cancel> cancel_;
  std::future<Found> result_;
  std::optional<Image> image_;
  std::thread thread_;
};

}  // namespace clipboard

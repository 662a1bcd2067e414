#include "clipboard/clipboard.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "clipboard/backend.h"
#include "clipboard/osc52.h"
#include "clipboard/runner.h"
#include "platform/posix.h"

namespace clipboard {

namespace {

using namespace std::chrono_literals;
using platform::Clock;

// What a tool's exit status 0 proves about a write.
enum class Settle {
  // the text is stored when the tool exits
  OnExit,
  // The tool exits before the process it leaves behind owns the selection
  // (its requests still buffered), and a read at once may get the old text:
  // the text is read back with the same tool until it is there.
  ReadBack,
  // as ReadBack; xsel keeps its input up to the first NUL byte
  ReadBackToNul,
};

struct Tool {
  Backend family;
  Command write;
  std::string_view write_name;  // in the debug report "clipboard: <name>"
  Command read;
  std::string_view read_name;
  Settle settle;
  Command list_types = nullptr;  // null where the tool cannot list them
  Command read_type = nullptr;   // reads one type, named in place of type_slot
};

// where a typed read's command line takes the type asked for
constexpr char type_slot[] = "<type>";

constexpr const char* termux_set[] = {"termux-clipboard-set", nullptr};
constexpr const char* termux_get[] = {"termux-clipboard-get", nullptr};
constexpr const char* wl_copy[] = {"wl-copy", nullptr};
// Without a type, wl-paste writes the first type offered when none is text:
// a screenshot's PNG bytes. A text read asks for text, as xclip -o does.
constexpr const char* wl_paste[] = {"wl-paste", "--type", "text", nullptr};
constexpr const char* wl_paste_types[] = {"wl-paste", "--list-types", nullptr};
constexpr const char* wl_paste_type[] = {"wl-paste", "--type", type_slot, nullptr};
constexpr const char* xclip_in[] = {"xclip", "-selection", "clipboard", nullptr};
constexpr const char* xclip_out[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
constexpr const char* xclip_types[] = {"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o", nullptr};
constexpr const char* xclip_type[] = {"xclip", "-selection", "clipboard", "-t", type_slot, "-o", nullptr};
constexpr const char* xsel_in[] = {"xsel", "--clipboard", "--input", nullptr};
constexpr const char* xsel_out[] = {"xsel", "--clipboard", "--output", nullptr};
constexpr const char* pbcopy[] = {"pbcopy", nullptr};
constexpr const char* pbpaste[] = {"pbpaste", nullptr};
// -w passes the buffer on to the terminal's clipboard (tmux 3.2 on); an
// older tmux refuses it and is asked again without.
constexpr const char* tmux_load[] = {"tmux", "load-buffer", "-w", "-", nullptr};
constexpr const char* tmux_load_only[] = {"tmux", "load-buffer", "-", nullptr};
constexpr const char* tmux_show[] = {"tmux", "show-buffer", nullptr};

// wl-copy answers only once the compositor has its offer, and tmux
// load-buffer once the server holds the buffer: their exit is enough.
constexpr Tool tools[] = {
    {Backend::Termux, termux_set, "termux-clipboard-set", termux_get, "termux-clipboard-get", Settle::OnExit},
    {Backend::Wayland, wl_copy, "wl-copy", wl_paste, "wl-paste", Settle::OnExit, wl_paste_types, wl_paste_type},
    {Backend::Xclip, xclip_in, "xclip", xclip_out, "xclip", Settle::ReadBack, xclip_types, xclip_type},
    {Backend::Xsel, xsel_in, "xsel", xsel_out, "xsel", Settle::ReadBackToNul},
    {Backend::MacOS, pbcopy, "pbcopy", pbpaste, "pbpaste", Settle::OnExit},
    {Backend::Tmux, tmux_load, "tmux load-buffer", tmux_show, "tmux show-buffer", Settle::OnExit},
};

// null for None and any value without a row
const Tool* tool_of(Backend family) {
  const auto row = std::find_if(std::begin(tools), std::end(tools), [&](const Tool& t) { return t.family == family; });
  return row == std::end(tools) ? nullptr : row;
}

void report_tool(std::string_view name) { report(std::string("clipboard: ").append(name)); }

// How long a write may take to become readable, and how long one read of it
// may take at first; both stretched for a write that itself took long (a
// large text, a slow machine). Each read waits a little first, the first
// one longer after a longer write: a read at once mostly reaches the old
// owner, which for a large text can hang it.
constexpr auto read_back_limit = 1000ms;
constexpr auto first_read_limit = 100ms;
constexpr auto first_pause = 1ms;
constexpr auto longest_pause = 32ms;

// Runs the writing tool and, for a tool that needs it, reads the text back
// with the same tool until it is there; false when the tool failed or the
// text was not there within the limit. A hung read is cut short; the owner
// it was talking to may end with it (xsel does), taking the text along, so
// the text is written again before the next read.
bool store(const Tool& tool, std::string_view text) {
  const auto started = Clock::now();
  if (run_with_input(tool.write, text) != 0) return false;
  if (tool.settle == Settle::OnExit) return true;
  const auto write_took = Clock::now() - started;
  const std::string_view want = tool.settle == Settle::ReadBackToNul ? text.substr(0, text.find('\0')) : text;
  const auto deadline = Clock::now() + read_back_limit + 8 * write_took;
  auto read_limit = first_read_limit + 4 * write_took;
  Clock::duration pause = first_pause + write_took;
  for (;;) {
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min<Clock::duration>(pause * 2, longest_pause);
    const int left = platform::ms_left(std::min(deadline, Clock::now() + read_limit));
    if (left == 0) return false;
    const CommandResult got = run_and_capture(tool.read, left);
    if (got.exit_code == 0 && got.output == want) return true;
    if (got.exit_code == -1) {
      const int write_left = platform::ms_left(deadline);
      if (write_left == 0 || run_with_input(tool.write, text, write_left) != 0) return false;
      read_limit *= 2;
    }
  }
}

}  // namespace

namespace {

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Over SSH the clipboard tools reach the remote machine's clipboard, not
// the user's: the text goes to the user's terminal as well, with OSC 52.
bool over_ssh() { return set_in_environment("SSH_CONNECTION") || set_in_environment("SSH_TTY"); }

bool inside_tmux() { return set_in_environment("TMUX") && platform::command_exists("tmux"); }

// The text as an OSC 52 sequence on the terminal; false when there is no
// terminal, the text is too long or the write failed.
bool send_osc52(std::string_view text, const Reports& reports) {
  if (base64_size(text.size()) > osc52_limit) {
    if (reports.debug) report("clipboard: osc 52 not sent, more than 100000 bytes of base64");
    return false;
  }
  const int fd = open_terminal();
  if (fd < 0) return false;
  const bool sent = platform::write_all(fd, osc52_sequence(text, set_in_environment("STY")));
  if (fd != 1) ::close(fd);
  if (sent && reports.debug) report("clipboard: osc 52");
  return sent;
}

bool store_in_tmux(const Tool& tool, std::string_view text) {
  if (store(tool, text)) return true;
  const Tool without_w{tool.family, tmux_load_only, tool.write_name, tool.read, tool.read_name, tool.settle};
  return store(without_w, text);
}

}  // namespace

bool set_text(std::string_view text, Reports reports) {
  const Backend family = detect_backends().write_backend;
  const Tool* tool = tool_of(family);
  // With no tool, the terminal is the one way left; inside tmux, tmux
  // passes the text on (its buffer with -w), as it does for the tmux family.
  const bool through_terminal = family == Backend::None || (over_ssh() && family != Backend::Tmux);
  bool stored = false;
  if (tool != nullptr) {
    stored = family == Backend::Tmux ? store_in_tmux(*tool, text) : store(*tool, text);
    if (stored && reports.debug) report_tool(tool->write_name);
    // The text lives in tmux, not in a system clipboard: say so.
    if (stored && family == Backend::Tmux && reports.warn_tty) report("clipboard: set via tmux buffer");
  }
  if (through_terminal) {
    if (inside_tmux()) {
      const bool passed = store_in_tmux(*tool_of(Backend::Tmux), text);
      if (passed && reports.debug) report("clipboard: tmux load-buffer -w");
      stored |= passed;
    } else {
      stored |= send_osc52(text, reports);
    }
  }
  if (!stored && reports.debug) report("clipboard: set failed");
  return stored;
}

std::string get_text(Reports reports, const OutputWatch& watch) {
  const Backend family = detect_backends().read_backend;
  const Tool* tool = tool_of(family);
  std::string text = tool == nullptr ? std::string() : command_output(tool->read, tool_time_limit_ms, watch);
  // Emptiness is judged before the line feed goes: a lone "\n" is a success.
  if (text.empty()) {
    if (reports.debug) report("clipboard: get failed");
    return text;
  }
  if (reports.debug) report_tool(tool->read_name);
  if (family == Backend::Tmux && reports.warn_tty) report("clipboard: read via tmux buffer");
  if (text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> parse_types(std::string_view listed) {
  std::vector<std::string> types;
  while (!listed.empty()) {
    const std::size_t end = std::min(listed.find('\n'), listed.size());
    std::string_view line = listed.substr(0, end);
    listed.remove_prefix(std::min(end + 1, listed.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) types.emplace_back(line);
  }
  return types;
}

std::optional<std::string> image_type(const std::vector<std::string>& types) {
  if (std::find(types.begin(), types.end(), "image/png") != types.end()) return "image/png";
  const auto other = std::find_if(types.begin(), types.end(), [](const std::string& t) {
    return t.starts_with("image/") && t.size() > 6;
  });
  if (other == types.end()) return std::nullopt;
  return *other;
}

bool offers_text(const std::vector<std::string>& types) {
  return std::any_of(types.begin(), types.end(), [](const std::string& t) {
    return t.starts_with("text/plain") || t == "UTF8_STRING" || t == "STRING" || t == "TEXT";
  });
}

namespace {

// the types as the read tool lists them; empty when it cannot
std::vector<std::string> listed_types(const Tool* tool) {
  if (tool == nullptr || tool->list_types == nullptr) return {};
  return parse_types(command_output(tool->list_types));
}

// the image the types offer, read with the tool that listed them
std::optional<Image> read_image(const Tool* tool, const std::vector<std::string>& types) {
  const std::optional<std::string> mime = image_type(types);
  if (!mime) return std::nullopt;
  std::vector<const char*> command;
  for (Command arg = tool->read_type; *arg != nullptr; ++arg) {
    command.push_back(*arg == type_slot ? mime->c_str() : *arg);
  }
  command.push_back(nullptr);
  std::string data = command_output(command.data());
  // the tool writes no line feed of its own after an image
  if (data.empty()) return std::nullopt;
  return Image{std::move(data), *mime};
}

}  // namespace

std::vector<std::string> get_types(Reports reports) {
  const Tool* tool = tool_of(detect_backends().read_backend);
  std::vector<std::string> types = listed_types(tool);
  if (reports.debug) {
    if (types.empty()) {
      report("clipboard: get failed");
    } else {
      report_tool(tool->read_name);
    }
  }
  return types;
}

std::optional<Image> get_image(Reports reports) {
  const Tool* tool = tool_of(detect_backends().read_backend);
  std::optional<Image> image = read_image(tool, listed_types(tool));
  if (reports.debug) {
    if (image) {
      report_tool(tool->read_name);
    } else {
      report("clipboard: get failed");
    }
  }
  return image;
}

BackgroundRead::BackgroundRead(std::function<void()> on_done, OutputWatch watch, bool images)
    : cancel_(std::make_shared<Cancel>()) {
  std::promise<Found> promise;
  result_ = promise.get_future();
  // The thread starts the tool and lives until it ends: a death signal
  // tied to the starting thread fires only when the read is over. on_done
  // runs once the result is set, so a woken caller finds it there.
  thread_ = std::thread([cancel = cancel_, on_done = std::move(on_done), watch = std::move(watch), images,
                         promise = std::move(promise)]() mutable {
    {
      const CancelScope scope(*cancel);
      try {
        // Quiet: the caller owns the screen. An owner may serve its image
        // for a text request too (xclip's does): the types decide.
        Found found;
        if (images) {
          const Tool* tool = tool_of(detect_backends().read_backend);
          const std::vector<std::string> types = listed_types(tool);
          if (!offers_text(types)) found.image = read_image(tool, types);
        }
        if (!found.image) found.text = get_text({}, watch);
        promise.set_value(std::move(found));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    }
    if (on_done) on_done();
  });
}

BackgroundRead::~BackgroundRead() {
  cancel_->cancel();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundRead::done() const {
  return !result_.valid() || result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<std::string> BackgroundRead::take() {
  if (!result_.valid()) return std::nullopt;
  try {
    Found found = result_.get();
    image_ = std::move(found.image);
    return std::move(found.text);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Image> BackgroundRead::take_image() { return std::exchange(image_, std::nullopt); }

}  // namespace clipboard

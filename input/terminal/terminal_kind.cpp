#include "input/terminal/terminal_kind.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "input/render/layout.h"
#include "input/text/text_units.h"

namespace input {

namespace {

// What terminals say about themselves, and whether they re-wrap. The first
// variable found decides: a multiplexer's mark first, since the variables of
// the terminal it runs in are inherited by everything inside it.
struct RewrapMark {
  const char* variable;
  std::string_view value_prefix;  // "" matches any value
  bool rewraps;
  bool once_scrolled = false;  // cuts while the scrollback is empty, re-wraps once it holds rows
  bool keeps_wrap_marks = false;
};
constexpr RewrapMark rewrap_marks[] = {
    // GNU screen, in tmux or with tmux in it: both re-wrap, and screen's
    // marks are kept away by deleting rows, which tmux does as well
    {"STY", "", true, false, true},
    {"TMUX", "", true},
    {"TERM", "tmux", true},
    {"TERM", "screen", true, false, true},
    {"TERM", "xterm-kitty", true},
    {"TERM", "alacritty", true},
    {"TERM", "foot", true},
    {"TERM", "wezterm", true},
    {"TERM", "linux", false},  // the console cuts rows
    // urxvt cuts rows while its scrollback is empty; once it holds rows it
    // re-wraps every row on a narrower window
    {"TERM", "rxvt", false, true},
    {"TERM", "mlterm", false},
    {"XTERM_VERSION", "", false},
    {"MLTERM", "", false},  // mlterm, whatever TERM says
    {"KITTY_WINDOW_ID", "", true},
    {"ALACRITTY_WINDOW_ID", "", true},  // alacritty without its own terminfo says TERM=xterm-256color
    {"ALACRITTY_LOG", "", true},        // the same before 0.11
    {"VTE_VERSION", "", true},  // GNOME Terminal and the other VTE terminals
    {"KONSOLE_VERSION", "", true},
    {"WT_SESSION", "", true},  // Windows Terminal
    {"TERMUX_VERSION", "", true},
    {"TERM_PROGRAM", "iTerm", true},
    {"TERM_PROGRAM", "WezTerm", true},
    {"TERM_PROGRAM", "vscode", true},
    {"TERM_PROGRAM", "ghostty", true},
};

const RewrapMark* deciding_mark(const char* (*lookup)(const char*)) {
  for (const RewrapMark& mark : rewrap_marks) {
    const char* value = lookup(mark.variable);
    if (value == nullptr) continue;
    const std::string_view v(value);
    if (mark.value_prefix.empty() ? !v.empty() : v.starts_with(mark.value_prefix)) return &mark;
  }
  return nullptr;
}

// The screen of the process's terminal has scrolled: its scrollback holds
// rows from now on.
std::atomic<bool> known_scrolled{false};

// what the terminal of the process draws pictographs as is known
std::atomic<bool> widths_known{false};

struct WidthSample {
  std::string_view text;
  unsigned kind;
};
constexpr WidthSample width_samples[] = {
    {"\xf0\x9f\x98\x80", pictograph_wide},                                        // U+1F600
    {"\xe2\x9d\xa4\xef\xb8\x8f", pictograph_by_variation},                         // U+2764 U+FE0F
    {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", pictograph_skin_tone},                   // U+1F44D U+1F3FD
    {"\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", pictograph_flag},                        // U+1F1EF U+1F1F5
    {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // man, woman, girl
     pictograph_joined},
};

}  // namespace

bool terminal_rewraps(const char* (*lookup)(const char*)) {
  const RewrapMark* mark = deciding_mark(lookup);
  return mark != nullptr && mark->rewraps;
}

bool terminal_rewraps_once_scrolled(const char* (*lookup)(const char*)) {
  const RewrapMark* mark = deciding_mark(lookup);
  return mark != nullptr && mark->once_scrolled;
}

bool terminal_keeps_wrap_marks(const char* (*lookup)(const char*)) {
  const RewrapMark* mark = deciding_mark(lookup);
  return mark != nullptr && mark->keeps_wrap_marks;
}

bool terminal_rewraps() {
  return terminal_rewraps([](const char* name) -> const char* { return std::getenv(name); });
}

RewrapKind::RewrapKind(bool rewraps, bool once_scrolled, bool keeps_wrap_marks)
    : rewraps_(rewraps || (once_scrolled && known_scrolled.load())),
      once_scrolled_(once_scrolled),
      keeps_wrap_marks_(keeps_wrap_marks) {}

bool RewrapKind::wants_start_row() const { return once_scrolled_ && !rewraps_; }

void RewrapKind::on_position(unsigned row) {
  if (!once_scrolled_ || start_row_) return;
  start_row_ = row;
}

void RewrapKind::on_moved(std::ptrdiff_t rows) {
  if (!rewraps_) moved_ = std::max<std::ptrdiff_t>(moved_ + rows, 0);
}

void RewrapKind::on_drawn(std::size_t rows_drawn, std::size_t height) {
  if (rewraps_ || !start_row_ || height == 0) return;
  // A block that starts on the last row was most likely pushed there by
  // output that scrolled; one whose rows go past the last row scrolls it,
  // and so does text printed above it that takes it past there.
  const std::size_t start = *start_row_;
  if (start >= height || start - 1 + static_cast<std::size_t>(moved_) + rows_drawn > height) {
    rewraps_ = true;
    known_scrolled.store(true);
  }
}

bool WidthProbe::wanted() { return !widths_known.load(); }

std::string WidthProbe::bytes() {
  std::string out;
  for (const WidthSample& sample : width_samples) {
    out += '\r';
    out += sample.text;
    out += cursor_position_question;
  }
  out += "\r\x1b[K";
  return out;
}

bool WidthProbe::on_position(unsigned column) {
  constexpr std::size_t count = std::size(width_samples);
  if (answered_ >= count) return false;
  const WidthSample& sample = width_samples[answered_++];
  const int width = grapheme_width(sample.text, 0, sample.text.size());
  if (width > 0 && column == static_cast<unsigned>(width) + 1) agreeing_ |= sample.kind;
  if (answered_ < count) return false;
  show_pictographs(agreeing_);
  widths_known.store(true);
  return true;
}

}  // namespace input

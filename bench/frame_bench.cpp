// What a redraw and the keys around it cost with the visible frame: the frame
// alone, the grapheme search behind Backspace and Left, and whole keys (the
// action, the frame and the drawing, written to /dev/null), for texts of
// 80-column lines and for one long line. Medians of several runs, in ms.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/document/editing.h"
#include "input/document/paste_label.h"
#include "input/render/display_text.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/viewport.h"
#include "input/terminal/draw.h"
#include "input/text/text_units.h"

namespace {

constexpr std::size_t width = 80;
constexpr std::size_t height = 24;
const std::string words = "the quick brown fox jumps over the lazy dog while kova redraws every row ";

// Lines of exactly 80 columns of words, each ended by a newline.
std::string make_lines(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 81);
  std::size_t w = 0;
  while (text.size() < bytes) {
    for (std::size_t col = 0; col < 80; ++col) text += words[w++ % words.size()];
    text += '\n';
  }
  text.resize(bytes);
  return text;
}

// 80-column lines with a coloured word on each.
std::string make_coloured_lines(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  std::size_t w = 0;
  while (text.size() < bytes) {
    text += "\x1b[1;32m";
    for (std::size_t col = 0; col < 80; ++col) {
      if (col == 5) text += "\x1b[0m";
      text += words[w++ % words.size()];
    }
    text += '\n';
  }
  text.resize(bytes);
  return text;
}

// The same words without a single line break.
std::string make_one_line(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t w = 0; text.size() < bytes; ++w) text += words[w % words.size()];
  return text;
}

struct Timing {
  double median = 0;
  double p95 = 0;
};

// Runs setup (untimed) and step (timed) `runs` times.
Timing time_ms(int runs, const std::function<void()>& setup, const std::function<void()>& step) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t rank = (times.size() * 95 + 99) / 100;  // nearest rank
  return {times[times.size() / 2], times[std::max<std::size_t>(rank, 1) - 1]};
}

double median_ms(int runs, const std::function<void()>& step) {
  return time_ms(runs, [] {}, step).median;
}

std::string_view only;  // the texts to run, by a part of their name
std::size_t sink = 0;  // keeps results from being optimised away

// The editor's loop without the terminal: a key's action, then the redraw
// with what the viewport keeps between redraws.
struct Editor {
  input::Document doc;
  input::ScreenState screen;
  input::ViewportCache viewport;
  int fd;

  void redraw() {
    const input::Frame frame =
        input::build_visible_frame(viewport, "> ", doc.text, doc.cursor, doc.pastes, width, height);
    input::draw_frame(screen, frame, fd);
  }

  // as the editor's loop should do it: the document's changes noted, then
  // the redraw; no undo here takes them
  void key(const std::function<void(Editor&)>& action) {
    const std::size_t cursor_before = doc.cursor;
    const input::CollapsedPastes pastes_before = doc.pastes;
    action(*this);
    input::note_key(viewport, doc.changes, doc, pastes_before, cursor_before);
    doc.changes.clear();
    redraw();
  }

  void note() {
    for (const input::TextChange& change : doc.changes) {
      input::note_edit(viewport, change.at, change.removed_size(), change.inserted);
    }
    doc.changes.clear();
  }

  // the text and pastes put back as `text` and `original` were, the change noted
  void restore(const std::string& text, const input::CollapsedPastes& original) {
    if (doc.text == text && doc.pastes == original) return;
    // a deleted paste comes back with its bytes: noted from its start
    for (const input::CollapsedPaste& r : original) {
      if (std::find(doc.pastes.begin(), doc.pastes.end(), r) == doc.pastes.end()) {
        input::note_edit(viewport, std::min(r.start, doc.cursor));
        break;
      }
    }
    input::replace_text(doc, text);
    doc.pastes = original;
    note();
  }
};

void report(const char* what, double ms) { std::printf("    %-48s %10.4f ms\n", what, ms); }
void report(const char* what, Timing t) {
  std::printf("    %-48s %10.4f ms  (p95 %.4f)\n", what, t.median, t.p95);
}

using Action = std::function<void(Editor&)>;

const Action type_letter = [](Editor& e) { input::insert_at_cursor(e.doc, "x"); };
const Action backspace = [](Editor& e) { input::delete_grapheme_before(e.doc); };
const Action left = [](Editor& e) { e.doc.cursor = input::prev_cursor_stop(e.doc, e.doc.cursor); };
const Action right = [](Editor& e) { e.doc.cursor = input::next_cursor_stop(e.doc, e.doc.cursor); };
const Action up = [](Editor& e) { input::move_up(e.doc); };
const Action down = [](Editor& e) { input::move_down(e.doc); };
const Action home = [](Editor& e) { input::move_to_line_start(e.doc); };
const Action end = [](Editor& e) { e.doc.cursor = input::line_end(e.doc, e.doc.cursor); };
const Action ctrl_w = [](Editor& e) { input::delete_word_before(e.doc); };

const Action ctrl_up = [](Editor& e) { e.doc.cursor = 0; };
const Action ctrl_down = [](Editor& e) { e.doc.cursor = e.doc.text.size(); };

struct NamedKey {
  const char* name;
  const Action& action;
};
const NamedKey keys[] = {{"type a letter", type_letter}, {"Backspace", backspace}, {"Left", left},
                         {"Right", right},               {"Up", up},               {"Down", down},
                         {"Home", home},                 {"End", end},             {"Ctrl+W", ctrl_w}};

// Each key alone, from the same place each time (put back untimed): the
// cursor at `at`, the text as it was, after the keys of `before` (untimed).
void bench_keys(const char* where, const std::string& text, const input::CollapsedPastes& pastes, std::size_t at,
                int runs, int fd, const std::vector<NamedKey>& before = {}) {
  Editor ed{{text, at, pastes}, {}, {}, fd};
  ed.redraw();
  for (const NamedKey& k : keys) {
    // the place and the text put back, and redrawn, before every timed key
    const Timing t = time_ms(
        runs,
        [&] {
          ed.restore(text, pastes);
          ed.doc.cursor = at;
          ed.redraw();
          for (const NamedKey& b : before) ed.key(b.action);
        },
        [&] { ed.key(k.action); });
    const std::string what = std::string("key ") + where + ": " + k.name;
    report(what.c_str(), t);
  }
}

// the search as it was: every boundary from the start of the text
std::size_t walk_from_start(std::string_view text, std::size_t pos) {
  std::size_t i = 0;
  while (true) {
    const std::size_t n = input::next_grapheme_boundary(text, i);
    const std::size_t step = n > i ? n : i + 1;
    if (step >= pos) return i;
    i = step;
  }
}

void bench_text(const char* name, const std::string& text, int runs, bool with_full, int fd,
                bool long_line = false) {
  if (std::string_view(name).find(only) == std::string_view::npos) return;
  std::printf("%s (%zu bytes)\n", name, text.size());
  const input::CollapsedPastes none;
  const std::size_t mid = text.size() / 2;

  if (with_full) {
    report("whole frame then cut, cursor at end", median_ms(std::max(3, runs / 10), [&] {
             const input::DisplayText d = input::build_display_text(text, text.size(), none);
             sink += input::fit_to_height(input::build_frame("> ", d.text, d.cursor, width), height).rows.size();
           }));
  }
  report("build_visible_frame, cursor at end", median_ms(runs, [&] {
           sink += input::build_visible_frame("> ", text, text.size(), none, width, height).rows.size();
         }));
  report("build_visible_frame, cursor in the middle", median_ms(runs, [&] {
           sink += input::build_visible_frame("> ", text, mid, none, width, height).rows.size();
         }));
  report("build_visible_frame, cursor at 0", median_ms(runs, [&] {
           sink += input::build_visible_frame("> ", text, 0, none, width, height).rows.size();
         }));
  report("prev_grapheme_start at end", median_ms(runs, [&] { sink += input::prev_grapheme_start(text, text.size()); }));
  report("prev_grapheme_start in the middle", median_ms(runs, [&] { sink += input::prev_grapheme_start(text, mid); }));
  report("(before: the walk from the start, at end)",
         median_ms(std::max(3, runs / 10), [&] { sink += walk_from_start(text, text.size()); }));

  // with a collapsed paste of 4 KB in the first half
  {
    input::CollapsedPastes pastes;
    if (text.size() > 8192) {
      const std::size_t start = text.size() / 4;
      pastes.push_back({start, 4096, input::paste_label(std::string_view(text).substr(start, 4096))});
    }
    report("build_visible_frame with a paste, at end", median_ms(runs, [&] {
             sink += input::build_visible_frame("> ", text, text.size(), pastes, width, height).rows.size();
           }));
  }

  report("first draw, cursor at end", median_ms(std::max(3, runs / 10), [&] {
           input::ScreenState fresh;
           input::draw_frame(fresh, input::build_visible_frame("> ", text, text.size(), none, width, height), fd);
         }));
  if (text.empty()) return;
  bench_keys("at end", text, none, text.size(), runs, fd);
  bench_keys("in the middle", text, none, mid, runs, fd);
  if (long_line) {
    // what a letter typed in the middle leaves for the next key
    bench_keys("after one typed in the middle", text, none, mid, runs, fd, {{"type a letter", type_letter}});
  }
}

// A few pastes of 4 KB collapsed to their labels, away from the middle.
input::CollapsedPastes make_pastes(const std::string& text) {
  input::CollapsedPastes pastes;
  for (const std::size_t eighth : {1, 3, 5, 7}) {
    const std::size_t start = text.size() / 8 * eighth;
    pastes.push_back({start, 4096, input::paste_label(std::string_view(text).substr(start, 4096))});
  }
  return pastes;
}

void bench_pasted(const char* name, const std::string& text, int runs, int fd) {
  if (std::string_view(name).find(only) == std::string_view::npos) return;
  std::printf("%s (%zu bytes)\n", name, text.size());
  const input::CollapsedPastes pastes = make_pastes(text);
  bench_keys("at end", text, pastes, text.size(), runs, fd);
  bench_keys("in the middle", text, pastes, text.size() / 2, runs, fd);
}

// Jumps to the text's end or start, then each key.
void bench_jumps(const char* name, const std::string& text, int runs, int fd) {
  if (std::string_view(name).find(only) == std::string_view::npos) return;
  std::printf("%s (%zu bytes)\n", name, text.size());
  const input::CollapsedPastes none;
  const std::size_t mid = text.size() / 2;
  bench_keys("after Ctrl+Down", text, none, mid, runs, fd, {{"Ctrl+Down", ctrl_down}});
  bench_keys("after Ctrl+Up", text, none, mid, runs, fd, {{"Ctrl+Up", ctrl_up}});
  // the first jump lays out the line to its end
  std::optional<Editor> ed;
  report("Ctrl+Down from the middle, first time", time_ms(
                                                      runs,
                                                      [&] {
                                                        ed.emplace(Editor{{text, mid}, {}, {}, fd});
                                                        ed->redraw();
                                                      },
                                                      [&] { ed->key(ctrl_down); }));
}

}  // namespace

int main(int argc, char** argv) {
  // an argument picks the texts whose name holds it
  only = argc > 1 ? argv[1] : "";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0) {
    std::perror("/dev/null");
    return 1;
  }
  std::printf("width %zu, height %zu, medians\n", width, height);
  bench_text("empty", std::string(), 201, true, fd);
  bench_text("1 KB of 80-column lines", make_lines(1024), 201, true, fd);
  bench_text("100 KB of 80-column lines", make_lines(100 * 1024), 101, true, fd);
  bench_text("5 MB of 80-column lines", make_lines(5 * 1024 * 1024), 41, false, fd);
  bench_text("1 MB of 80-column lines", make_lines(1024 * 1024), 41, true, fd);
  bench_text("1 MB of 80-column lines, each with a colour", make_coloured_lines(1024 * 1024), 41, true, fd);
  bench_text("one line of 1 MB", make_one_line(1024 * 1024), 41, true, fd, true);
  bench_text("10 MB of 80-column lines", make_lines(10 * 1024 * 1024), 41, false, fd);
  bench_pasted("10 MB of 80-column lines, 4 collapsed pastes", make_lines(10 * 1024 * 1024), 41, fd);
  bench_pasted("one line of 1 MB, 4 collapsed pastes", make_one_line(1024 * 1024), 41, fd);
  bench_jumps("one line of 10 MB, jumps", make_one_line(10 * 1024 * 1024), 5, fd);
  ::close(fd);
  if (sink == 0) std::puts("");
  return 0;
}

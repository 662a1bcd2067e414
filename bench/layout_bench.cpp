// What one redraw's layout costs: the time to build the display text and the
// frame for texts of 80-column lines at width 80, the median of several runs.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "input/render/display_text.h"
#include "input/render/layout.h"

namespace {

// Lines of exactly 80 columns of words, each ended by a newline.
std::string make_text(std::size_t bytes) {
  static const std::string words = "the quick brown fox jumps over the lazy dog while kova redraws every row ";
  std::string text;
  text.reserve(bytes + 81);
  std::size_t w = 0;
  while (text.size() < bytes) {
    for (int col = 0; col < 80; ++col) text += words[w++ % words.size()];
    text += '\n';
  }
  text.resize(bytes);
  return text;
}

double median_ms(const std::string& text, int runs) {
  const input::CollapsedPastes pastes;
  std::vector<double> times;
  std::size_t rows = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const input::DisplayText display = input::build_display_text(text, text.size() / 2, pastes);
    const input::Frame frame = input::build_frame("> ", display.text, display.cursor, 80);
    const auto stop = std::chrono::steady_clock::now();
    rows += frame.rows.size();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  // keeps the work from being optimised away
  if (rows == 0) std::puts("no rows");
  return times[times.size() / 2];
}

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const struct {
    const char* name;
    std::size_t bytes;
    int runs;
  } sizes[] = {{"1 KB", 1024, 201}, {"100 KB", 100 * 1024, 21}, {"1 MB", 1024 * 1024, 7}};
  std::printf("frame build (display text + layout), width 80, median:\n");
  for (const auto& s : sizes) {
    const std::string text = make_text(s.bytes);
    std::printf("  %-7s %10.3f ms  (%d runs)\n", s.name, median_ms(text, s.runs), s.runs);
  }
  return 0;
}

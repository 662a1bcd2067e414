// Clipboard writes and reads from several threads at once, the first of them
// together: the platform record and the tool choice are made once under their
// once-flags while other callers wait, and every run has its own child and
// pipes. Built under ThreadSanitizer, this is where a race would show. The
// tools are Termux ones faked by small scripts (Termux cannot run here); a
// write replaces the stored text whole, so a read sees one written text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"

namespace {

std::string make_scratch() {
  char pattern[] = "/tmp/kova-clipboard-threads-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

void write_tool(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

std::string text_of(int thread, int round) {
  return "thread " + std::to_string(thread) + " round " + std::to_string(round) + "\n" +
         std::string(static_cast<std::size_t>(100 * (thread + 1)), static_cast<char>('a' + thread));
}

TEST(ClipboardThreads, ConcurrentWritesAndReadsSeeWholeTexts) {
  const std::string dir = make_scratch();
  const std::string store = dir + "/stored";
  std::ofstream(store).flush();
  write_tool(dir + "/termux-clipboard-set",
             "t=$(/bin/mktemp '" + dir + "/new.XXXXXX') && /bin/cat >\"$t\" && /bin/mv \"$t\" '" + store + "'\n");
  write_tool(dir + "/termux-clipboard-get", "exec /bin/cat '" + store + "'\n");
  // Nothing in this process has detected the platform or the tools yet.
  ::setenv("TERMUX_VERSION", "0.118", 1);
  ::setenv("PATH", dir.c_str(), 1);
  ::unsetenv("TMUX");

  constexpr int threads = 4;
  constexpr int rounds = 5;
  std::set<std::string> written{""};
  for (int t = 0; t < threads; ++t) {
    for (int r = 0; r < rounds; ++r) written.insert(text_of(t, r));
  }

  std::vector<int> failed_sets(threads, 0);
  std::vector<std::vector<std::string>> seen(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &failed_sets, &seen] {
      for (int r = 0; r < rounds; ++r) {
        if (!clipboard::set_text(text_of(t, r))) ++failed_sets[t];
        seen[t].push_back(clipboard::get_text());
      }
    });
  }
  for (auto& w : workers) w.join();

  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(failed_sets[t], 0) << "thread " << t;
    for (const std::string& got : seen[t]) EXPECT_TRUE(written.count(got) == 1) << "thread " << t << " read " << got;
  }
  // the last write is what stays
  const std::string last = clipboard::get_text();
  EXPECT_TRUE(written.count(last) == 1 && !last.empty()) << last;

  for (const char* name : {"/termux-clipboard-set", "/termux-clipboard-get", "/stored"}) ::unlink((dir + name).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

// Runs clipboard operations in a process of its own, for the Python tests:
// the tool family is chosen once per process.
//
//   clip_probe [--debug] [--warn] STEP...
//     set            set_text(standard input)
//     set=TEXT       set_text(TEXT)
//     get            get_text(), written raw to standard output
//     types          get_types(), one a line
//     image          get_image(): "<mime>\n" then the bytes, or "none\n"
//     backends       "write=<family> read=<family>\n"
//     platform       "os=<kind> termux=<0|1> android=<0|1>\n"
//     setenv=NAME=VALUE, unsetenv=NAME
//
// Exit status 1 when a set failed, 2 on bad usage, 0 otherwise.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "clipboard/backend.h"
#include "clipboard/clipboard.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  clipboard::Reports reports;
  bool set_failed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    if (step == "--debug") {
      reports.debug = true;
    } else if (step == "--warn") {
      reports.warn_tty = true;
    } else if (step == "set") {
      std::cin >> std::noskipws;
      const std::string text(std::istreambuf_iterator<char>(std::cin), {});
      set_failed |= !clipboard::set_text(text, reports);
    } else if (step.starts_with("set=")) {
      set_failed |= !clipboard::set_text(step.substr(4), reports);
    } else if (step == "get") {
      const std::string text = clipboard::get_text(reports);
      std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else if (step == "types") {
      for (const std::string& type : clipboard::get_types(reports)) std::cout << type << "\n";
    } else if (step == "image") {
      if (const auto image = clipboard::get_image(reports)) {
        std::cout << image->mime << "\n";
        std::cout.write(image->data.data(), static_cast<std::streamsize>(image->data.size()));
      } else {
        std::cout << "none\n";
      }
    } else if (step == "backends") {
      const clipboard::Backends& chosen = clipboard::detect_backends();
      std::cout << "write=" << clipboard::to_string(chosen.write_backend)
                << " read=" << clipboard::to_string(chosen.read_backend) << "\n";
    } else if (step == "platform") {
      const platform::PlatformInfo& info = platform::detect_once();
      std::cout << "os=" << platform::to_string(info.os) << " termux=" << info.is_termux
                << " android=" << info.is_android << "\n";
    } else if (step.starts_with("setenv=")) {
      const std::string assignment(step.substr(7));
      const auto eq = assignment.find('=');
      if (eq == std::string::npos) return 2;
      ::setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
    } else if (step.starts_with("unsetenv=")) {
      ::unsetenv(std::string(step.substr(9)).c_str());
    } else {
      std::cerr << "clip_probe: unknown step " << step << "\n";
      return 2;
    }
    std::cout.flush();
  }
  return set_failed ? 1 : 0;
}

// Key decoding over a pipe: arbitrary bytes are written, the writer is closed,
// and read_key runs until end of input. A second decoder, written from the
// rules directly over the byte array, must give the same events; end of input
// stands for every time limit, since a closed pipe reports hang-up at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "input/keys.h"

namespace {

using input::Key;
using input::KeyEvent;

// A pipe holds 64 KiB; staying well below it lets the whole input be written
// before the first read.
constexpr std::size_t max_input = 4096;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// rule 3: "[" then a number equal to 127 or 8, then ";5", and a final "u"
bool csi_u_ctrl_backspace(std::string_view s) {
  if (s.size() < 2 || s[0] != '[' || s.back() != 'u') return false;
  std::size_t end = 1;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  std::string_view digits = s.substr(1, end - 1);
  if (digits.empty()) return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return (digits == "127" || digits == "8") && s.substr(end, 2) == ";5";
}

KeyEvent expected_escape(std::string_view s) {
  const auto k = [](Key key) { return KeyEvent{key, {}}; };
  if (s.empty()) return k(Key::Unrecognized);
  if (s == "\x7f" || s == "\x08") return k(Key::DeleteWord);
  if (csi_u_ctrl_backspace(s)) return k(Key::DeleteWord);
  const char last = s.back();
  const bool ctrl = contains(s, ";5") || contains(s, "[5");
  if (last == 'A') return k(ctrl ? Key::CtrlUp : Key::Up);
  if (last == 'B') return k(ctrl ? Key::CtrlDown : Key::Down);
  if (last == 'C') return k(ctrl ? Key::CtrlRight : Key::Right);
  if (last == 'D') return k(ctrl ? Key::CtrlLeft : Key::Left);
  if (last == 'u' && (contains(s, "86;") || contains(s, "118;"))) {
    return k(contains(s, ";6u") ? Key::CtrlShiftV : Key::CtrlV);
  }
  if (last == 'H') return k(Key::Home);
  if (s.starts_with("[1~") || s.starts_with("[7~")) return k(Key::Home);
  if (last == 'F') return k(Key::End);
  if (s.starts_with("[4~") || s.starts_with("[8~")) return k(Key::End);
  if (s == "[5~") return k(Key::PageUp);
  if (s == "[6~") return k(Key::PageDown);
  if (s[0] == '[' && last == '~') {
    if (s.starts_with("[3;5~")) return k(Key::CtrlDelete);
    if (s.starts_with("[3")) return k(Key::Delete);
    return k(Key::Unrecognized);
  }
  if (s[0] == '[' || s[0] == 'O') return k(Key::Unrecognized);
  FUZZ_CHECK(s.size() == 1);
  return KeyEvent{Key::Text, std::string(s)};
}

// The events the rules give for the bytes; the last entry is empty when the
// input ends inside a character, where reading must fail.
std::vector<std::optional<KeyEvent>> expected_events(std::string_view in) {
  std::vector<std::optional<KeyEvent>> events;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto b = static_cast<unsigned char>(in[pos++]);
    Key single = Key::Unrecognized;
    switch (b) {
      case 1: single = Key::CtrlA; break;
      case 3: single = Key::CtrlC; break;
      case 4: single = Key::CtrlD; break;
      case 5: single = Key::CtrlE; break;
      case 7: single = Key::CtrlG; break;
      case 8: single = Key::DeleteWord; break;
      case 10: single = Key::Enter; break;
      case 11: single = Key::CtrlK; break;
      case 13: single = Key::Enter; break;
      case 14: single = Key::CtrlN; break;
      case 21: single = Key::CtrlU; break;
      case 22: single = Key::CtrlV; break;
      case 23: single = Key::DeleteWord; break;
      case 24: single = Key::CtrlX; break;
      case 25: single = Key::CtrlY; break;
      case 26: single = Key::CtrlZ; break;
      case 31: single = Key::Undo; break;
      case 127: single = Key::Backspace; break;
      default: break;
    }
    if (single != Key::Unrecognized) {
      events.push_back(KeyEvent{single, {}});
    } else if (b == 27) {
      std::string s;
      if (pos < in.size()) {
        s += in[pos++];
        if (s == "[" || s == "O") {
          for (int n = 0; n < 24 && pos < in.size(); ++n) {
            const char c = in[pos++];
            s += c;
            if (std::string_view("~uABCD").find(c) != std::string_view::npos) break;
          }
        }
      }
      if (s == "[200~") {
        // a paste: up to its end marker, or all that is left once the input ends
        constexpr std::string_view end_marker = "\x1b[201~";
        const std::size_t end = in.find(end_marker, pos);
        const std::size_t stop = end == std::string_view::npos ? in.size() : end;
        events.push_back(KeyEvent{Key::Paste, std::string(in.substr(pos, stop - pos))});
        pos = end == std::string_view::npos ? in.size() : end + end_marker.size();
        continue;
      }
      events.push_back(expected_escape(s));
    } else if (b < 32) {
      events.push_back(KeyEvent{Key::Unrecognized, {}});
    } else {
      const std::size_t n = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF7 ? 4 : 1;
      if (in.size() - (pos - 1) < n) {
        events.push_back(std::nullopt);
        break;
      }
      events.push_back(KeyEvent{Key::Text, std::string(in.substr(pos - 1, n))});
      pos += n - 1;
    }
  }
  return events;
}

bool valid_key(Key key) {
  const int v = static_cast<int>(key);
  return v >= 0 && v <= 28 && v != 11 && v != 12;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_writer() {
    ::close(fds[1]);
    fds[1] = -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return -1;  // not added to the corpus
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  Pipe pipe;
  for (std::string_view rest = in; !rest.empty();) {
    const ssize_t n = ::write(pipe.fds[1], rest.data(), rest.size());
    FUZZ_CHECK(n > 0);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  pipe.close_writer();

  const std::vector<std::optional<KeyEvent>> want = expected_events(in);
  std::size_t index = 0;
  std::size_t text_bytes = 0;
  for (;;) {
    std::optional<KeyEvent> got;
    try {
      got = input::read_key(pipe.fds[0]);
    } catch (const std::runtime_error& e) {
      // end of input: either after the last event or inside a character
      FUZZ_CHECK(std::string_view(e.what()).starts_with("read: "));
      FUZZ_CHECK(index == want.size() || (index + 1 == want.size() && !want[index]));
      break;
    }
    FUZZ_CHECK(valid_key(got->key));
    FUZZ_CHECK(got->key == Key::Paste || (got->key == Key::Text) == !got->text.empty());
    FUZZ_CHECK(got->key != Key::Text || got->text.size() <= 4);
    FUZZ_CHECK(index < want.size() && want[index]);
    FUZZ_CHECK(*got == *want[index]);
    text_bytes += got->text.size();
    ++index;
  }
  FUZZ_CHECK(text_bytes <= size);
  return 0;
}

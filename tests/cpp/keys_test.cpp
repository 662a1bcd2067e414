#include "input/keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input/terminal.h"
#include "test_support.h"

namespace input {

// readable failure output: the key's number and its bytes
void PrintTo(const KeyEvent& event, std::ostream* os) {
  *os << "{key " << static_cast<int>(event.key) << ", \"";
  for (unsigned char c : event.text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    *os << hex;
  }
  *os << "\"}";
}

namespace {

// A pipe standing in for the terminal: the test writes, read_key reads.
struct Pipe : test_support::Pipe {
  void feed(std::string_view bytes) const { write_all(bytes, write_end); }
};

// Every key the bytes make, read until the pipe is empty (the writer stays
// open, so an unfinished sequence waits for its time limit as on a terminal).
std::vector<KeyEvent> keys_of(std::string_view bytes) {
  Pipe p;
  p.feed(bytes);
  std::vector<KeyEvent> events;
  while (wait_readable(p.read_end, 0)) events.push_back(read_key(p.read_end));
  return events;
}

KeyEvent k(Key key) { return KeyEvent{key, {}}; }
KeyEvent text(std::string_view bytes) { return KeyEvent{Key::Text, std::string(bytes)}; }

std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

TEST(ReadKey, EachInputIsExactlyOneKey) {
  struct {
    std::string_view in;
    KeyEvent want;
  } cases[] = {
      // single bytes
      {"\x01", k(Key::CtrlA)},
      {"\x03", k(Key::CtrlC)},
      {"\x04", k(Key::CtrlD)},
      {"\x05", k(Key::CtrlE)},
      {"\x08", k(Key::DeleteWord)},
      {"\x0a", k(Key::Enter)},
      {"\x0d", k(Key::Enter)},
      {"\x0b", k(Key::CtrlK)},
      {"\x0e", k(Key::CtrlN)},
      {"\x15", k(Key::CtrlU)},
      {"\x16", k(Key::CtrlV)},
      {"\x17", k(Key::DeleteWord)},
      {"\x7f", k(Key::Backspace)},
      {"\x09", k(Key::Unrecognized)},  // Tab cannot be typed
      {"\x02", k(Key::Unrecognized)},
      {"\x0c", k(Key::Unrecognized)},
      {std::string_view("\0", 1), k(Key::Unrecognized)},
      {"\x07", k(Key::CtrlG)},
      {"\x18", k(Key::CtrlX)},
      {"\x19", k(Key::CtrlY)},
      {"\x1a", k(Key::CtrlZ)},
      {"\x1f", k(Key::Undo)},
      // text
      {"a", text("a")},
      {" ", text(" ")},
      {"~", text("~")},
      {"\xc3\xa9", text("\xc3\xa9")},
      {"\xe2\x82\xac", text("\xe2\x82\xac")},
      {"\xf0\x9f\x98\x80", text("\xf0\x9f\x98\x80")},
      {"\x80", text("\x80")},  // stray continuation byte stands alone
      {"\xbf", text("\xbf")},
      {"\xf8", text("\xf8")},
      {"\xff", text("\xff")},
      {"\xe2\x41\x42", text("\xe2\x41\x42")},  // continuation bytes are not checked
      // lone ESC and Alt+key
      {"\x1b", k(Key::Unrecognized)},
      {"\x1bx", text("x")},
      {"\x1b" "A", k(Key::Up)},  // Alt+Shift+a reads as a cursor key
      {"\x1b\x7f", k(Key::DeleteWord)},
      {"\x1b\x08", k(Key::DeleteWord)},
      {"\x1b\x1b", text("\x1b")},
      // cursor keys, CSI and SS3
      {"\x1b[A", k(Key::Up)},
      {"\x1b[B", k(Key::Down)},
      {"\x1b[C", k(Key::Right)},
      {"\x1b[D", k(Key::Left)},
      {"\x1bOA", k(Key::Up)},
      {"\x1bOB", k(Key::Down)},
      {"\x1bOC", k(Key::Right)},
      {"\x1bOD", k(Key::Left)},
      {"\x1b[1;5A", k(Key::CtrlUp)},
      {"\x1b[1;5B", k(Key::CtrlDown)},
      {"\x1b[1;5C", k(Key::CtrlRight)},
      {"\x1b[1;5D", k(Key::CtrlLeft)},
      {"\x1b[5A", k(Key::CtrlUp)},
      {"\x1b[5D", k(Key::CtrlLeft)},
      {"\x1b[1;3A", k(Key::Up)},  // Alt
      {"\x1b[1;2A", k(Key::Up)},  // Shift
      {"\x1b[1;2C", k(Key::Right)},
      // Home and End
      {"\x1b[H", k(Key::Home)},
      {"\x1bOH", k(Key::Home)},
      {"\x1b[1~", k(Key::Home)},
      {"\x1b[7~", k(Key::Home)},
      {"\x1b[1;5H", k(Key::Home)},
      {"\x1b[F", k(Key::End)},
      {"\x1bOF", k(Key::End)},
      {"\x1b[4~", k(Key::End)},
      {"\x1b[8~", k(Key::End)},
      // Delete and the other tilde keys
      {"\x1b[3~", k(Key::Delete)},
      {"\x1b[3;2~", k(Key::Delete)},
      {"\x1b[3;5~", k(Key::CtrlDelete)},
      {"\x1b[2~", k(Key::Unrecognized)},
      {"\x1b[5~", k(Key::PageUp)},
      {"\x1b[6~", k(Key::PageDown)},
      // CSI-u
      {"\x1b[127;5u", k(Key::DeleteWord)},
      {"\x1b[8;5u", k(Key::DeleteWord)},
      {"\x1b[118;5u", k(Key::CtrlV)},
      {"\x1b[86;5u", k(Key::CtrlV)},
      {"\x1b[118;6u", k(Key::CtrlShiftV)},
      {"\x1b[86;6u", k(Key::CtrlShiftV)},
      {"\x1b[98;5u", k(Key::Unrecognized)},
      {"\x1b[13;2u", k(Key::Unrecognized)},
      {"\x1b[127;2u", k(Key::Unrecognized)},
      // other sequences
      {"\x1bOP", k(Key::Unrecognized)},  // F1
      {"\x1b[Z", k(Key::Unrecognized)},  // Shift+Tab
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.in));
    const std::vector<KeyEvent> got = keys_of(c.in);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, c.want.key);
    EXPECT_EQ(got[0].text, c.want.text);
  }
}

TEST(ReadKey, SeveralKeysInOneBurstAreReadOneByOne) {
  const std::vector<KeyEvent> want = {text("h"), text("\xc3\xa9"), k(Key::Left), k(Key::CtrlDelete),
                                      k(Key::Enter), k(Key::CtrlShiftV), text("x"), k(Key::Backspace)};
  EXPECT_EQ(keys_of("h\xc3\xa9\x1b[D\x1b[3;5~\r\x1b[118;6u\x1bx\x7f"), want);
}

TEST(ReadKey, AltWithAMultiByteCharacterGivesItsBytesOneByOne) {
  const std::vector<KeyEvent> want = {text("\xc3"), text("\xa9")};
  EXPECT_EQ(keys_of("\x1b\xc3\xa9"), want);
}

TEST(ReadKey, SequenceEndsAfterTwentyFourFurtherBytes) {
  const std::string ones23(23, '1');
  const std::string ones24(24, '1');
  // the 24th byte may still end it
  EXPECT_EQ(keys_of("\x1b[" + ones23 + "A"), std::vector<KeyEvent>{k(Key::Up)});
  // a 25th is not part of it: the next call reads it
  EXPECT_EQ(keys_of("\x1b[" + ones24 + "A"), (std::vector<KeyEvent>{k(Key::Unrecognized), text("A")}));
  EXPECT_EQ(keys_of("\x1bO" + ones24 + "xy"), (std::vector<KeyEvent>{k(Key::Unrecognized), text("x"), text("y")}));
}

TEST(ReadKey, ByteArrivingLongAfterTheSequenceIsTheNextKey) {
  struct {
    std::string_view first, later;
    std::vector<KeyEvent> want;
  } cases[] = {
      {"\x1b", "x", {k(Key::Unrecognized), text("x")}},         // lone Escape, then a letter
      {"\x1b[", "A", {k(Key::Unrecognized), text("A")}},        // the wait inside a sequence is short
      {"\x1b[1;5", "C", {k(Key::Unrecognized), text("C")}},
      {"\x1bOP", "q", {k(Key::Unrecognized), text("q")}},       // F1 has no stop byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.first));
    Pipe p;
    p.feed(c.first);
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      p.feed(c.later);
    });
    std::vector<KeyEvent> got;
    got.push_back(read_key(p.read_end));
    got.push_back(read_key(p.read_end));  // blocks until the late byte is there
    late.join();
    EXPECT_EQ(got, c.want);
  }
}

TEST(ReadKey, RestOfACharacterIsAwaitedWithoutALimit) {
  Pipe p;
  p.feed("\xe2");
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.feed("\x82\xac");
  });
  const KeyEvent got = read_key(p.read_end);
  late.join();
  EXPECT_EQ(got, text("\xe2\x82\xac"));
}

TEST(ReadKey, ClosedInputIsAnError) {
  Pipe p;
  p.feed("a");
  p.close_writer();
  EXPECT_EQ(read_key(p.read_end), text("a"));
  errno = 0;  // a stale errno must not decide the message
  try {
    read_key(p.read_end);
    FAIL() << "no error at end of input";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "read: Input/output error");
  }
}

TEST(ReadKey, InputClosingInsideASequenceEndsIt) {
  Pipe p;
  p.feed("\x1b[1;5");
  p.close_writer();
  EXPECT_EQ(read_key(p.read_end), k(Key::Unrecognized));
}

KeyEvent pasted(std::string_view bytes) { return KeyEvent{Key::Paste, std::string(bytes)}; }

TEST(ReadKey, BracketedPasteIsOneEventWhateverItHolds) {
  struct {
    std::string_view name, in;
    std::vector<KeyEvent> want;
  } cases[] = {
      {"lines and control bytes", "\x1b[200~one\r\ntwo\rthree\n\x03\x04\x1b[A\x1b\x1b[201~",
       {pasted("one\r\ntwo\rthree\n\x03\x04\x1b[A\x1b")}},
      {"empty", "\x1b[200~\x1b[201~", {pasted("")}},
      {"keys after it in the same burst", "a\x1b[200~b\x1b[201~\r\x1b[Dc",
       {text("a"), pasted("b"), k(Key::Enter), k(Key::Left), text("c")}},
      {"a start marker inside is text", "\x1b[200~x\x1b[200~y\x1b[201~", {pasted("x\x1b[200~y")}},
      {"an end marker alone is no key", "\x1b[201~z", {k(Key::Unrecognized), text("z")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.in), c.want) << c.name;
  }
}

TEST(ReadKey, PasteWaitsThroughPausesAndEndMarkersCutAcrossWrites) {
  // pauses far beyond the 20 ms and 10 ms key limits, the end marker in pieces
  const std::string_view pieces[] = {"\x1b[200~first\n", "second\x1b", "[20", "1~", "after"};
  Pipe p;
  std::thread writer([&] {
    for (std::string_view piece : pieces) {
      p.feed(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  const KeyEvent got = read_key(p.read_end);
  writer.join();
  EXPECT_EQ(got, pasted("first\nsecond"));
  std::vector<KeyEvent> rest;
  while (wait_readable(p.read_end, 0)) rest.push_back(read_key(p.read_end));
  EXPECT_EQ(rest, (std::vector<KeyEvent>{text("a"), text("f"), text("t"), text("e"), text("r")}));
}

TEST(ReadKey, PasteLargerThanAPipeArrivesWhole) {
  std::string body(3 * 1000 * 1000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251 == 0 ? '\n' : 'a' + i % 26);
  Pipe p;
  std::thread writer([&] { p.feed("\x1b[200~" + body + "\x1b[201~!"); });
  const KeyEvent got = read_key(p.read_end);
  writer.join();
  EXPECT_EQ(got.key, Key::Paste);
  EXPECT_TRUE(got.text == body) << "got " << got.text.size() << " bytes";
  EXPECT_EQ(read_key(p.read_end), text("!"));
}

TEST(ReadKey, PasteWithoutItsEndIsTakenAfterASecondOfSilence) {
  Pipe p;  // the writer stays open: the end never comes
  p.feed("\x1b[200~half a paste\x1b[20");
  EXPECT_EQ(read_key(p.read_end), pasted("half a paste\x1b[20"));
  p.feed("q");
  EXPECT_EQ(read_key(p.read_end), text("q"));
}

TEST(ReadKey, PasteEndsWhenTheInputCloses) {
  Pipe p;
  p.feed("\x1b[200~cut");
  p.close_writer();
  EXPECT_EQ(read_key(p.read_end), pasted("cut"));
  EXPECT_THROW(read_key(p.read_end), std::runtime_error);
}

TEST(ClassifyEscape, RulesApplyInOrder) {
  struct {
    std::string_view in;
    KeyEvent want;
  } cases[] = {
      {"", k(Key::Unrecognized)},
      {"[08;5u", k(Key::DeleteWord)},      // the number, not its spelling
      {"[127;5;1u", k(Key::DeleteWord)},
      {"[127u", k(Key::Unrecognized)},
      {"O127;5u", k(Key::Unrecognized)},   // needs the leading "["
      {"[1;5u", k(Key::Unrecognized)},
      {"[118;5A", k(Key::CtrlUp)},         // the cursor rule comes before CSI-u
      {"[5;2B", k(Key::CtrlDown)},         // "[5" anywhere counts as Ctrl
      {"[118;6;1u", k(Key::CtrlV)},        // Ctrl+Shift only as ";6u"
      {"[1;2H", k(Key::Home)},
      {"[3;3~", k(Key::Delete)},
      {"[3;6~", k(Key::Delete)},
      {"[15~", k(Key::Unrecognized)},      // F5
      {"[200~", k(Key::Unrecognized)},     // start of a bracketed paste
      {"[M", k(Key::Unrecognized)},
      {"O", k(Key::Unrecognized)},
      {"[", k(Key::Unrecognized)},
      {"H", k(Key::Home)},                 // Alt+Shift+h
      {"F", k(Key::End)},
      {"z", text("z")},
      {"\x01", text("\x01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.in));
    EXPECT_EQ(classify_escape(c.in), c.want);
  }
}

}  // namespace
}  // namespace input

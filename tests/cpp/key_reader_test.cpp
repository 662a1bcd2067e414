// The reader around the decoder, on a pipe standing in for the terminal.
#include "input/terminal/io.h"
#include "input/terminal/key_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "input/terminal/terminal.h"
#include "test_support.h"

namespace input {
namespace {

using test_support::read_byte;
using test_support::read_byte_within;
using test_support::wait_readable;

using namespace std::chrono_literals;
using Keys = std::vector<InputEvent>;

InputEvent k(Key key) { return KeyEvent{key, {}}; }
InputEvent text(std::string_view bytes) { return KeyEvent{Key::Text, std::string(bytes)}; }
InputEvent pasted(std::string_view bytes) { return KeyEvent{Key::BracketedPaste, std::string(bytes)}; }

struct Pipe : test_support::Pipe {
  void feed(std::string_view bytes) const { write_or_fail(write_end, bytes); }
};

// the next key there is now, an unfinished one waited out, as the run does
std::optional<InputEvent> next_key(KeyReader& reader) {
  for (;;) {
    if (auto event = reader.next()) return event;
    if (!reader.unfinished()) return std::nullopt;
    reader.wait(-1);
  }
}

// every key there is now
Keys burst(KeyReader& reader) {
  Keys out;
  while (auto event = next_key(reader)) out.push_back(*event);
  return out;
}

TEST(KeyReader, ABurstIsEveryKeyAlreadyThere) {
  Pipe p;
  KeyReader reader(p.read_end);
  EXPECT_FALSE(reader.wait(0));
  EXPECT_EQ(reader.next(), std::nullopt);
  p.feed("ab\x1b[D\xc3\xa9\r");
  ASSERT_TRUE(reader.wait(5000));
  EXPECT_EQ(burst(reader), (Keys{text("a"), text("b"), k(Key::Left), text("\xc3\xa9"), k(Key::Enter)}));
  EXPECT_FALSE(reader.wait(0));
}

TEST(KeyReader, UnfinishedKeysAreDecidedAfterTheirShortWait) {
  Pipe p;  // the writer stays open: nothing more comes
  KeyReader reader(p.read_end);
  // Latin-1 "é" is no UTF-8: U+FFFD, decided by the ESC after it
  p.feed("\xe9\x1b");
  EXPECT_EQ(burst(reader), (Keys{text("\xef\xbf\xbd"), k(Key::Escape)}));
  // a character whose rest never comes
  p.feed("\xe2\x82");
  EXPECT_EQ(burst(reader), (Keys{text("\xef\xbf\xbd")}));
}

// A slow link (SSH, a serial line) may cut a key anywhere: its rest, coming
// long after the first bytes, still joins them.
TEST(KeyReader, AKeyCutByASlowLinkIsWaitedFor) {
  struct {
    std::string_view first, rest;
    InputEvent want;
  } cases[] = {
      {"\xc3", "\xa9", text("\xc3\xa9")},
      {"\xf0\x9f", "\x98\x80", text("\xf0\x9f\x98\x80")},
      {"\x1b[", "1;5D", k(Key::CtrlLeft)},
      {"\x1b[1;", "5C", k(Key::CtrlRight)},
      {"\x1bO", "d", k(Key::CtrlLeft)},
      {"\x1b\xc3", "\xa9", text("\xc3\xa9")},  // Alt+é
  };
  for (const auto& c : cases) {
    Pipe p;
    KeyReader reader(p.read_end);
    p.feed(c.first);
    std::thread late([&] {
      std::this_thread::sleep_for(150ms);
      p.feed(c.rest);
    });
    const Keys got = burst(reader);
    late.join();
    EXPECT_EQ(got, Keys{c.want}) << testing::PrintToString(c.first);
  }
}

// The wait for a key's rest is the run's own wait: it may be woken meanwhile,
// and the key is decided when the rest comes or its time passes.
TEST(KeyReader, AnUnfinishedKeyIsWaitedForByTheRunsWait) {
  Pipe p;
  test_support::Pipe wake;
  KeyReader reader(p.read_end);
  p.feed("a\xc3");
  EXPECT_EQ(reader.next(), text("a"));
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_TRUE(reader.unfinished());
  write_or_fail(wake.write_end, "x");
  EXPECT_EQ(reader.wait(5000, wake.read_end), WaitEnd::Woken);
  EXPECT_EQ(reader.next(), std::nullopt);
  p.feed("\xa9");
  EXPECT_EQ(reader.wait(5000, -1), WaitEnd::Input);
  EXPECT_EQ(reader.next(), text("\xc3\xa9"));
  EXPECT_FALSE(reader.unfinished());
  // a rest that never comes
  p.feed("\xc3");
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_EQ(reader.wait(5000, -1), WaitEnd::Input);
  EXPECT_EQ(reader.next(), text("\xef\xbf\xbd"));
  EXPECT_FALSE(reader.wait(0));
}

TEST(KeyReader, BytesLeftAreHandedToTheNextReader) {
  Pipe p;
  std::string left;
  {
    KeyReader first(p.read_end);
    p.feed("y\rmore\x1b[1;");
    ASSERT_TRUE(first.wait(5000));
    EXPECT_EQ(first.next(), text("y"));
    EXPECT_EQ(first.next(), k(Key::Enter));  // say this ended the run
    left = first.take_unread();
  }
  EXPECT_EQ(left, "more\x1b[1;");
  KeyReader second(p.read_end, left);
  EXPECT_TRUE(second.wait(0));  // held bytes count as input
  p.feed("5C");
  EXPECT_EQ(burst(second), (Keys{text("m"), text("o"), text("r"), text("e"), k(Key::CtrlRight)}));
}

TEST(KeyReader, BracketedPasteWaitsThroughPausesAndEndMarkersCutAcrossWrites) {
  // pauses far beyond the key limits, the end marker in pieces
  const std::string_view pieces[] = {"\x1b[200~first\n", "second\x1b", "[20", "1~", "after"};
  Pipe p;
  std::thread writer([&] {
    for (std::string_view piece : pieces) {
      p.feed(piece);
      std::this_thread::sleep_for(150ms);
    }
  });
  KeyReader reader(p.read_end);
  ASSERT_TRUE(reader.wait(5000));
  const auto got = next_key(reader);
  writer.join();
  EXPECT_EQ(got, pasted("first\nsecond"));
  EXPECT_EQ(burst(reader), (Keys{text("a"), text("f"), text("t"), text("e"), text("r")}));
}

TEST(KeyReader, BracketedPasteLargerThanAPipeArrivesWhole) {
  std::string body(3 * 1000 * 1000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251 == 0 ? '\n' : 'a' + i % 26);
  Pipe p;
  std::thread writer([&] { p.feed("\x1b[200~" + body + "\x1b[201~!"); });
  KeyReader reader(p.read_end);
  ASSERT_TRUE(reader.wait(5000));
  const auto got = next_key(reader);
  writer.join();
  ASSERT_TRUE(got && std::holds_alternative<KeyEvent>(*got));
  const KeyEvent& paste = std::get<KeyEvent>(*got);
  EXPECT_EQ(paste.key, Key::BracketedPaste);
  EXPECT_TRUE(paste.text == body) << "got " << paste.text.size() << " bytes";
  EXPECT_EQ(reader.next(), text("!"));
}

TEST(KeyReader, BracketedPasteWithoutItsEndIsTakenAfterASecondOfSilence) {
  Pipe p;  // the writer stays open: the end never comes
  KeyReader reader(p.read_end);
  p.feed("\x1b[200~half a paste\x1b[20");
  EXPECT_EQ(burst(reader), (Keys{pasted("half a paste\x1b[20")}));
}

TEST(KeyReader, ClosedInputIsAnError) {
  Pipe p;
  p.feed("a\x1b[1;5");
  p.close_writer();
  KeyReader reader(p.read_end);
  ASSERT_TRUE(reader.wait(5000));
  EXPECT_EQ(burst(reader), (Keys{text("a"), k(Key::Unrecognized)}));  // the end of input ends the sequence
  try {
    reader.wait(60000);
    FAIL() << "no error at end of input";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "read: Input/output error");
  }
}

// Another program may leave the terminal non-blocking: a character split
// over two writes is still read, and no read fails.
TEST(KeyReader, NonBlockingInputIsWaitedFor) {
  Pipe p;
  const int flags = fcntl(p.read_end, F_GETFL);
  ASSERT_EQ(fcntl(p.read_end, F_SETFL, flags | O_NONBLOCK), 0);
  KeyReader reader(p.read_end);
  p.feed("\xe2\x82");
  std::thread late([&] {
    std::this_thread::sleep_for(5ms);
    p.feed("\xac");
  });
  ASSERT_TRUE(reader.wait(5000));
  Keys got = burst(reader);
  late.join();
  for (const InputEvent& event : burst(reader)) got.push_back(event);
  std::string typed;
  for (const InputEvent& event : got) typed += std::get<KeyEvent>(event).text;
  EXPECT_EQ(typed, "\xe2\x82\xac");
  EXPECT_EQ(fcntl(p.read_end, F_GETFL), flags | O_NONBLOCK);  // left as found
  // a blocking read waits through EAGAIN
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    p.feed("z");
  });
  EXPECT_EQ(read_byte(p.read_end), 'z');
  later.join();
}

TEST(KeyReader, CtrlCIsSeenWhileOtherKeysWait) {
  Pipe p;
  KeyReader reader(p.read_end);
  p.feed("ab");
  EXPECT_FALSE(reader.wait_for_interrupt(5000, -1));
  EXPECT_FALSE(reader.wait_for_interrupt(20, -1));  // nothing new
  p.feed("\x1b[200~\x03\x1b[201~c");               // a pasted Ctrl+C is text
  EXPECT_FALSE(reader.wait_for_interrupt(5000, -1));
  p.feed("\x1b[?62;22c");  // a reply is no Ctrl+C
  EXPECT_FALSE(reader.wait_for_interrupt(5000, -1));
  p.feed("\x03z");
  EXPECT_TRUE(reader.wait_for_interrupt(5000, -1));
  EXPECT_EQ(reader.take_unread(), "z");  // kept for the next run
}

TEST(KeyReader, ACtrlCReadWithTheKeyThatBeganTheWaitEndsItAtOnce) {
  Pipe p;
  KeyReader reader(p.read_end);
  p.feed("\t\x03" "a");
  ASSERT_EQ(reader.next(), k(Key::Tab));
  EXPECT_TRUE(reader.wait_for_interrupt(5000, -1)) << "held, not waited for";
  EXPECT_EQ(reader.take_unread(), "a");
}

}  // namespace
}  // namespace input

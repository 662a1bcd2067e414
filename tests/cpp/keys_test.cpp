#include "input/keys/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
void PrintTo(const Reply& reply, std::ostream* os) {
  *os << "{reply " << static_cast<int>(reply.kind) << ", flags " << reply.flags << ", setting " << reply.setting
      << ", row " << reply.row << ", column " << reply.column << "}";
}

namespace {

using Keys = std::vector<InputEvent>;

InputEvent k(Key key) { return KeyEvent{key, {}}; }
Key fkey(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }
InputEvent text(std::string_view bytes) { return KeyEvent{Key::Text, std::string(bytes)}; }
InputEvent pasted(std::string_view bytes) { return KeyEvent{Key::BracketedPaste, std::string(bytes)}; }
InputEvent keyboard_flags(unsigned flags) { return Reply{.kind = Reply::Kind::KeyboardFlags, .flags = flags}; }
InputEvent device_attributes() { return Reply{.kind = Reply::Kind::DeviceAttributes}; }
InputEvent sync_setting(unsigned setting) {
  return Reply{.kind = Reply::Kind::SynchronizedOutput, .setting = setting};
}
InputEvent cursor_at(unsigned row, unsigned column) {
  return Reply{.kind = Reply::Kind::CursorPosition, .row = row, .column = column};
}
constexpr std::string_view fffd = "\xef\xbf\xbd";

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

// every complete key the decoder holds
void drain(KeyDecoder& d, Keys& out) {
  while (auto event = d.next()) out.push_back(*event);
}

// the keys of the pieces, fed one after the other with no wait between;
// at the end the input stays quiet, so every wait passes
Keys decode_pieces(const std::vector<std::string_view>& pieces) {
  KeyDecoder d;
  Keys out;
  for (std::string_view piece : pieces) {
    d.feed(piece);
    drain(d, out);
  }
  while (d.wait_ms() >= 0) {
    d.timeout();
    drain(d, out);
  }
  EXPECT_EQ(d.pending_bytes(), 0u);
  return out;
}

// The bytes give the keys however the reads cut them: whole, split at every
// position, and one byte per feed.
void expect_keys(std::string_view in, const Keys& want) {
  SCOPED_TRACE(printable(in));
  EXPECT_EQ(decode_pieces({in}), want);
  for (std::size_t at = 1; at < in.size(); ++at) {
    EXPECT_EQ(decode_pieces({in.substr(0, at), in.substr(at)}), want) << "split at " << at;
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
  EXPECT_EQ(decode_pieces(bytes), want) << "byte by byte";
}

TEST(KeyDecoder, EachInputIsExactlyOneKey) {
  struct {
    std::string_view in;
    InputEvent want;
  } cases[] = {
      // single bytes
      {"\x01", k(Key::CtrlA)},
      {"\x03", k(Key::CtrlC)},
      {"\x04", k(Key::CtrlD)},
      {"\x05", k(Key::CtrlE)},
      {"\x08", k(Key::CtrlW)},
      {"\x0a", k(Key::Enter)},
      {"\x0d", k(Key::Enter)},
      {"\x0b", k(Key::CtrlK)},
      {"\x0e", k(Key::CtrlN)},
      {"\x15", k(Key::CtrlU)},
      {"\x16", k(Key::CtrlV)},
      {"\x17", k(Key::CtrlW)},
      {"\x7f", k(Key::Backspace)},
      {"\x09", k(Key::Tab)},  // Tab completes; it never types a tab
      {"\x12", k(Key::CtrlR)},
      {"\x13", k(Key::CtrlS)},  // no flow control: IXON is off
      {"\x02", k(Key::CtrlB)},
      {"\x0c", k(Key::CtrlL)},
      {std::string_view("\0", 1), k(Key::Unrecognized)},
      {"\x07", k(Key::CtrlG)},
      {"\x18", k(Key::CtrlX)},
      {"\x19", k(Key::CtrlY)},
      {"\x1a", k(Key::CtrlZ)},
      {"\x1f", k(Key::CtrlUnderscore)},
      // text
      {"a", text("a")},
      {" ", text(" ")},
      {"~", text("~")},
      {"\xc3\xa9", text("\xc3\xa9")},
      {"\xe2\x82\xac", text("\xe2\x82\xac")},
      {"\xf0\x9f\x98\x80", text("\xf0\x9f\x98\x80")},
      {"\xf4\x8f\xbf\xbf", text("\xf4\x8f\xbf\xbf")},  // U+10FFFF
      // what is not UTF-8 is never text: one U+FFFD for each stray byte or
      // character cut short
      {"\x80", text(fffd)},  // stray continuation byte stands alone
      {"\xbf", text(fffd)},
      {"\xf8", text(fffd)},
      {"\xff", text(fffd)},
      {"\x9b", text(fffd)},           // the 8-bit CSI
      {"\xe9", text(fffd)},           // Latin-1 "é": the wait for more passes
      {"\xf0\x9f\x98", text(fffd)},  // a character cut short
      // lone ESC and Alt+key
      {"\x1b", k(Key::Escape)},
      {"\x1bx", KeyEvent{*alt_key('x'), "x"}},
      {"\x1b" "7", KeyEvent{*alt_key('7'), "7"}},
      {"\x1bX", text("X")},  // Alt+Shift+x types X: only lower case and digits are keys of their own
      {"\x1b" "A", k(Key::Up)},  // Alt+Shift+a reads as a cursor key
      {"\x1b" "H", k(Key::Home)},
      {"\x1b" "F", k(Key::End)},
      {"\x1b\x7f", k(Key::CtrlW)},
      {"\x1b\x08", k(Key::CtrlW)},
      {"\x1b\x01", k(Key::Unrecognized)},  // Alt+Ctrl+A: no raw control byte as text
      {"\x1b\x09", k(Key::Unrecognized)},
      // new line: Alt+Enter, and Shift/Ctrl/Alt+Enter told apart (CSI-u, modifyOtherKeys)
      {"\x1b\x0d", k(Key::AltEnter)},
      {"\x1b\x0a", k(Key::AltEnter)},
      {"\x1b[13;2u", k(Key::ShiftEnter)},
      {"\x1b[13;5u", k(Key::CtrlEnter)},
      {"\x1b[13;3u", k(Key::AltEnter)},
      {"\x1b[27;2;13~", k(Key::ShiftEnter)},
      {"\x1b[27;5;13~", k(Key::CtrlEnter)},
      {"\x1b[27;3;13~", k(Key::AltEnter)},
      {"\x1b[13u", k(Key::Enter)},
      {"\x1b[13;6u", k(Key::Unrecognized)},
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
      {"\x1bO5C", k(Key::CtrlRight)},  // older xterm
      {"\x1b[1;3A", k(Key::Up)},  // Alt
      {"\x1b[1;2A", k(Key::Up)},  // Shift
      {"\x1b[1;2C", k(Key::Right)},
      {"\x1b[1;55A", k(Key::Up)},  // the modifier's number, not its first digit
      // Home and End
      {"\x1b[H", k(Key::Home)},
      {"\x1bOH", k(Key::Home)},
      {"\x1b[1~", k(Key::Home)},
      {"\x1b[7~", k(Key::Home)},
      {"\x1b[1;5~", k(Key::Home)},
      {"\x1b[7;5~", k(Key::Home)},
      {"\x1b[1;5H", k(Key::Home)},
      {"\x1b[F", k(Key::End)},
      {"\x1bOF", k(Key::End)},
      {"\x1b[4~", k(Key::End)},
      {"\x1b[8~", k(Key::End)},
      {"\x1b[4;2~", k(Key::End)},
      {"\x1b[14~", k(fkey(4))},  // F4 on rxvt, not End
      // Delete and the other tilde keys
      {"\x1b[3~", k(Key::Delete)},
      {"\x1b[3;2~", k(Key::Delete)},
      {"\x1b[3;5~", k(Key::CtrlDelete)},
      {"\x1b[32~", k(Key::Unrecognized)},  // F18, not Delete
      {"\x1b[2~", k(Key::Insert)},
      {"\x1b[24~", k(Key::F12)},
      {"\x1b[24;2~", k(Key::Unrecognized)},  // Shift+F12: a key of its own, unnamed
      {"\x1b[1;2P", k(Key::Unrecognized)},
      {"\x1b[5~", k(Key::PageUp)},
      {"\x1b[6~", k(Key::PageDown)},
      {"\x1b[15~", k(fkey(5))},
      // CSI-u and modifyOtherKeys
      {"\x1b[127;5u", k(Key::CtrlW)},
      {"\x1b[8;5u", k(Key::CtrlW)},
      {"\x1b[27;5;127~", k(Key::CtrlW)},
      {"\x1b[118;5u", k(Key::CtrlV)},
      {"\x1b[86;5u", k(Key::CtrlV)},
      {"\x1b[118;6u", k(Key::CtrlShiftV)},
      {"\x1b[86;6u", k(Key::CtrlShiftV)},
      {"\x1b[27;5;118~", k(Key::CtrlV)},
      {"\x1b[186;5u", k(Key::Unrecognized)},  // not V: the whole number counts
      {"\x1b[1118;5u", k(Key::Unrecognized)},
      {"\x1b[118;2u", k(Key::Unrecognized)},
      {"\x1b[47;5u", k(Key::CtrlUnderscore)},  // Ctrl+/
      {"\x1b[45;5u", k(Key::CtrlUnderscore)},  // Ctrl+-
      {"\x1b[98;5u", k(Key::CtrlB)},
      {"\x1b[127;2u", k(Key::Unrecognized)},
      {"\x1bO127;5u", k(Key::Unrecognized)},  // CSI-u needs "["
      // other sequences
      {"\x1bOP", k(Key::F1)},
      {"\x1bOS", k(fkey(4))},
      {"\x1b[R", k(fkey(3))},
      {"\x1b[1;1R", cursor_at(1, 1)},  // where the cursor is, not F3
      {"\x1b[2::9;5R", k(Key::Unrecognized)},  // parts after ':' make no report
      {"\x1b[Z", k(Key::ShiftTab)},
      {"\x1bOZ", k(Key::Unrecognized)},
      {"\x1b[[A", k(Key::F1)},  // the Linux console's
      {"\x1b[[E", k(fkey(5))},
      {"\x1b[201~", k(Key::Unrecognized)},  // a paste's end alone
      {"\x1b[", k(Key::Unrecognized)},
      {"\x1bO", k(Key::Unrecognized)},
  };
  for (const auto& c : cases) expect_keys(c.in, {c.want});
}

// Every key of the table as a terminal sends it without an enhanced
// keyboard, with the kitty keyboard protocol's flag 1 (disambiguate: CSI-u),
// and with xterm's modifyOtherKeys level 2. Empty where the mode sends the
// bytes of the first column, or where a plain terminal cannot tell the key.
// The keys named by "~" and by a letter (Ctrl+Delete, the cursor keys) keep
// their bytes in every mode.
TEST(KeyDecoder, EachBindingIsTheSameKeyInEveryForm) {
  struct {
    std::string_view name, legacy, csi_u, modify_other_keys;
    InputEvent want;
  } cases[] = {
      {"Enter", "\r", "\x1b[13u", "", k(Key::Enter)},
      {"Shift+Enter", "", "\x1b[13;2u", "\x1b[27;2;13~", k(Key::ShiftEnter)},
      {"Ctrl+Enter", "", "\x1b[13;5u", "\x1b[27;5;13~", k(Key::CtrlEnter)},
      {"Alt+Enter", "\x1b\r", "\x1b[13;3u", "\x1b[27;3;13~", k(Key::AltEnter)},
      {"Ctrl+N", "\x0e", "\x1b[110;5u", "\x1b[27;5;110~", k(Key::CtrlN)},
      {"Ctrl+D", "\x04", "\x1b[100;5u", "\x1b[27;5;100~", k(Key::CtrlD)},
      {"Ctrl+C", "\x03", "\x1b[99;5u", "\x1b[27;5;99~", k(Key::CtrlC)},
      {"Ctrl+A", "\x01", "\x1b[97;5u", "\x1b[27;5;97~", k(Key::CtrlA)},
      {"Ctrl+E", "\x05", "\x1b[101;5u", "\x1b[27;5;101~", k(Key::CtrlE)},
      {"Ctrl+U", "\x15", "\x1b[117;5u", "\x1b[27;5;117~", k(Key::CtrlU)},
      {"Ctrl+K", "\x0b", "\x1b[107;5u", "\x1b[27;5;107~", k(Key::CtrlK)},
      {"Ctrl+W", "\x17", "\x1b[119;5u", "\x1b[27;5;119~", k(Key::CtrlW)},
      {"Ctrl+H", "\x08", "\x1b[104;5u", "\x1b[27;5;104~", k(Key::CtrlW)},
      {"Ctrl+Y", "\x19", "\x1b[121;5u", "\x1b[27;5;121~", k(Key::CtrlY)},
      {"Ctrl+G", "\x07", "\x1b[103;5u", "\x1b[27;5;103~", k(Key::CtrlG)},
      {"Ctrl+X", "\x18", "\x1b[120;5u", "\x1b[27;5;120~", k(Key::CtrlX)},
      {"Ctrl+Z", "\x1a", "\x1b[122;5u", "\x1b[27;5;122~", k(Key::CtrlZ)},
      {"Ctrl+V", "\x16", "\x1b[118;5u", "\x1b[27;5;118~", k(Key::CtrlV)},
      {"Ctrl+Shift+V", "", "\x1b[118;6u", "\x1b[27;6;86~", k(Key::CtrlShiftV)},
      {"Ctrl+_", "\x1f", "\x1b[45;6u", "\x1b[27;6;95~", k(Key::CtrlUnderscore)},
      {"Ctrl+/", "\x1f", "\x1b[47;5u", "\x1b[27;5;47~", k(Key::CtrlUnderscore)},
      {"Ctrl+-", "\x1f", "\x1b[45;5u", "\x1b[27;5;45~", k(Key::CtrlUnderscore)},
      {"Backspace", "\x7f", "\x1b[127u", "", k(Key::Backspace)},
      {"Ctrl+Backspace", "\x08", "\x1b[127;5u", "\x1b[27;5;127~", k(Key::CtrlW)},
      {"Alt+Backspace", "\x1b\x7f", "\x1b[127;3u", "\x1b[27;3;127~", k(Key::CtrlW)},
      {"Ctrl+Delete", "\x1b[3;5~", "", "", k(Key::CtrlDelete)},
      // keys that do nothing, and never type
      {"Ctrl+R", "\x12", "\x1b[114;5u", "\x1b[27;5;114~", k(Key::CtrlR)},
      {"Ctrl+S", "\x13", "\x1b[115;5u", "\x1b[27;5;115~", k(Key::CtrlS)},
      {"Tab", "\t", "\x1b[9u", "", k(Key::Tab)},
      {"Ctrl+I", "\t", "\x1b[105;5u", "\x1b[27;5;105~", k(Key::Tab)},
      {"Shift+Tab", "\x1b[Z", "\x1b[9;2u", "\x1b[27;2;9~", k(Key::ShiftTab)},
      {"Esc", "\x1b", "\x1b[27u", "", k(Key::Escape)},
      {"Ctrl+[", "\x1b", "\x1b[91;5u", "\x1b[27;5;91~", k(Key::Escape)},
      {"Ctrl+B", "\x02", "\x1b[98;5u", "\x1b[27;5;98~", k(Key::CtrlB)},
      {"Alt+Ctrl+A", "\x1b\x01", "\x1b[97;7u", "\x1b[27;7;97~", k(Key::Unrecognized)},
      // keys that type
      {"x", "x", "\x1b[120u", "", text("x")},
      {"Shift+x", "X", "\x1b[120:88;2u", "\x1b[27;2;88~", text("X")},
      {"Alt+x", "\x1bx", "\x1b[120;3u", "\x1b[27;3;120~", KeyEvent{*alt_key('x'), "x"}},
      {"e-acute", "\xc3\xa9", "\x1b[233u", "", text("\xc3\xa9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string_view in : {c.legacy, c.csi_u, c.modify_other_keys}) {
      if (!in.empty()) expect_keys(in, {c.want});
    }
  }
}

// rxvt-unicode's own forms of the modified keys read as the same keys as
// xterm's: lower-case arrows, and "^" (Ctrl), "$" (Shift), "@" (Ctrl+Shift)
// ending the "~" keys.
TEST(KeyDecoder, RxvtModifiedKeysAreTheSameKeys) {
  struct {
    std::string_view name, rxvt, xterm;
    Keys want;
  } cases[] = {
      {"Ctrl+Up", "\x1bOa", "\x1b[1;5A", {k(Key::CtrlUp)}},
      {"Ctrl+Down", "\x1bOb", "\x1b[1;5B", {k(Key::CtrlDown)}},
      {"Ctrl+Right", "\x1bOc", "\x1b[1;5C", {k(Key::CtrlRight)}},
      {"Ctrl+Left", "\x1bOd", "\x1b[1;5D", {k(Key::CtrlLeft)}},
      {"Shift+Up", "\x1b[a", "\x1b[1;2A", {k(Key::Up)}},
      {"Shift+Down", "\x1b[b", "\x1b[1;2B", {k(Key::Down)}},
      {"Shift+Right", "\x1b[c", "\x1b[1;2C", {k(Key::Right)}},
      {"Shift+Left", "\x1b[d", "\x1b[1;2D", {k(Key::Left)}},
      {"Ctrl+Delete", "\x1b[3^", "\x1b[3;5~", {k(Key::CtrlDelete)}},
      {"Shift+Delete", "\x1b[3$", "\x1b[3;2~", {k(Key::Delete)}},
      {"Ctrl+Shift+Delete", "\x1b[3@", "\x1b[3;6~", {k(Key::Delete)}},
      {"Ctrl+Home", "\x1b[7^", "\x1b[1;5H", {k(Key::Home)}},
      {"Ctrl+End", "\x1b[8^", "\x1b[1;5F", {k(Key::End)}},
      {"Shift+Home", "\x1b[7$", "\x1b[1;2H", {k(Key::Home)}},
      {"Ctrl+Shift+End", "\x1b[8@", "\x1b[1;6F", {k(Key::End)}},
      {"Ctrl+Page Up", "\x1b[5^", "\x1b[5;5~", {k(Key::PageUp)}},
      {"Ctrl+Page Down", "\x1b[6^", "\x1b[6;5~", {k(Key::PageDown)}},
      {"Ctrl+F5", "\x1b[15^", "\x1b[15;5~", {k(Key::Unrecognized)}},
      // "$" ends the key it follows: what is typed next is kept
      {"Shift+Delete, then text", "\x1b[3$q", "\x1b[3;2~q", {k(Key::Delete), text("q")}},
      {"Ctrl+Left, then text", "\x1bOdq", "\x1b[1;5Dq", {k(Key::CtrlLeft), text("q")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.rxvt, c.want);
    expect_keys(c.xterm, c.want);
  }
  // only the plain forms are rxvt's: with parameters they name nothing
  expect_keys("\x1b[1;5a", {k(Key::Unrecognized)});
  expect_keys("\x1bO5d", {k(Key::Unrecognized)});
  expect_keys("\x1b[3;5^", {k(Key::Unrecognized)});
  expect_keys("\x1bO3^", {k(Key::Unrecognized)});
  // "$" without a key's number before it is an intermediate byte, as in a
  // mode report: the sequence goes on to its final byte
  expect_keys("\x1b[2004;1$yx", {k(Key::Unrecognized), text("x")});
  expect_keys("\x1b[$x", {k(Key::Unrecognized)});
}

// What kitty may add to a key, and what its numbers may name.
TEST(KeyDecoder, CodePointKeysTakeOnlyWhatNamesTheKey) {
  struct {
    std::string_view name, in;
    Keys want;
  } cases[] = {
      {"Caps Lock", "\x1b[99;69u", {k(Key::CtrlC)}},
      {"Num Lock", "\x1b[99;133u", {k(Key::CtrlC)}},
      {"both locks with Shift+Enter", "\x1b[13;194u", {k(Key::ShiftEnter)}},
      {"shifted key beside the code", "\x1b[99:67;5u", {k(Key::CtrlC)}},
      {"another script's letter with its Latin key", "\x1b[1089::99;5u", {k(Key::CtrlC)}},
      {"another script's letter alone", "\x1b[1089;5u", {k(Key::Unrecognized)}},
      {"Alt types the letter itself", "\x1b[1089::99;3u", {text("\xd1\x81")}},
      {"Alt with a multi-byte character: one text", "\x1b[233;3u", {text("\xc3\xa9")}},
      {"Alt+Shift with the shifted key", "\x1b[97:65;4u", {text("A")}},
      {"Shift without the shifted key: not guessed", "\x1b[97;4u", {k(Key::Unrecognized)}},
      {"a character beyond the BMP", "\x1b[128512u", {text("\xf0\x9f\x98\x80")}},
      {"Ctrl+J and Ctrl+M: their bytes", "\x1b[106;5u\x1b[109;5u", {k(Key::Enter), k(Key::Enter)}},
      {"Ctrl+Shift with a letter but V", "\x1b[97;6u", {k(Key::Unrecognized)}},
      {"Super", "\x1b[97;9u", {k(Key::Unrecognized)}},
      {"kitty's functional keys (Caps Lock)", "\x1b[57358u", {k(Key::Unrecognized)}},
      {"a surrogate", "\x1b[55296u", {k(Key::Unrecognized)}},
      {"beyond Unicode", "\x1b[1114112u\x1b[99999999999u", {k(Key::Unrecognized), k(Key::Unrecognized)}},
      {"a C1 control", "\x1b[155u", {k(Key::Unrecognized)}},
      // event types: 1 press, 2 repeat (a held key, as a plain terminal repeats
      // its bytes), 3 release, dropped
      {"press", "\x1b[99;5:1u", {k(Key::CtrlC)}},
      {"repeat", "\x1b[127;1:2u\x1b[127;1:2u", {k(Key::Backspace), k(Key::Backspace)}},
      {"releases between keys", "a\x1b[97;1:3ub\x1b[98;1:3u\x1b[27;1:3u\x1b[1;5:3A\x1b[3;1:3~",
       {text("a"), text("b")}},
      {"a release alone", "\x1b[13;2:3u", {}},
      {"too many sub-parameters", "\x1b[99:1:2:3;5u", {k(Key::Unrecognized)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.in, c.want);
  }
}

// The answers to ESC [ ? u, ESC [ ? 2026 $ p and ESC [ c come among the keys, at any time.
TEST(KeyDecoder, TerminalAnswersAreEventsOfTheirOwn) {
  struct {
    std::string_view name, in;
    Keys want;
  } cases[] = {
      {"kitty flags", "\x1b[?1u", {keyboard_flags(1)}},
      {"kitty flags none", "\x1b[?0u", {keyboard_flags(0)}},
      {"kitty flags, several", "\x1b[?31u", {keyboard_flags(31)}},
      {"device attributes, VT220", "\x1b[?62;22c", {device_attributes()}},
      {"device attributes, VT100", "\x1b[?1;2c", {device_attributes()}},
      {"device attributes, xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {device_attributes()}},
      {"device attributes, Windows Terminal", "\x1b[?61;4;6;7;14;21;22;23;24;28;32;42c",
       {device_attributes()}},
      {"among keys", "ab\x1b[?1u\x1b[A\x1b[?62;22cc\r",
       {text("a"), text("b"), keyboard_flags(1), k(Key::Up), device_attributes(), text("c"), k(Key::Enter)}},
      {"inside a paste: pasted", "\x1b[200~\x1b[?1u\x1b[201~", {pasted("\x1b[?1u")}},
      // other answers are one unknown event each, never text
      {"two numbers before u", "\x1b[?1;2u", {k(Key::Unrecognized)}},
      {"a mode report", "\x1b[?2004;1$yx", {k(Key::Unrecognized), text("x")}},
      {"synchronized output set", "\x1b[?2026;1$y", {sync_setting(1)}},
      {"synchronized output reset", "\x1b[?2026;2$y", {sync_setting(2)}},
      {"synchronized output unknown", "\x1b[?2026;0$yx", {sync_setting(0), text("x")}},
      {"synchronized output, no setting", "\x1b[?2026;$y", {k(Key::Unrecognized)}},
      {"synchronized output, no '$'", "\x1b[?2026;1y", {k(Key::Unrecognized)}},
      {"cursor position", "\x1b[24;71R", {cursor_at(24, 71)}},
      {"cursor position among keys", "a\x1b[1;2Rb", {text("a"), cursor_at(1, 2), text("b")}},
      {"cursor position, one number", "\x1b[5R", {k(Key::Unrecognized)}},
      {"cursor position, row 0", "\x1b[0;5R", {k(Key::Unrecognized)}},
      {"cursor position after SS3", "\x1bO1;2R", {k(Key::Unrecognized)}},
      {"secondary device attributes", "\x1b[>1;10;0c", {k(Key::Unrecognized)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.in, c.want);
  }
}

TEST(KeyDecoder, AnAnswerEndsAfterSixtyFourFurtherBytes) {
  const std::string digits62(62, '1');
  expect_keys("\x1b[?" + digits62 + "c", {device_attributes()});
  expect_keys("\x1b[?" + digits62 + "1c", {k(Key::Unrecognized), text("c")});
}

TEST(KeyDecoder, KeysInOneBurstComeOneByOne) {
  struct {
    std::string_view name, in;
    Keys want;
  } cases[] = {
      {"mixed", "h\xc3\xa9\x1b[D\x1b[3;5~\r\x1b[118;6u\x1bx\x7f",
       {text("h"), text("\xc3\xa9"), k(Key::Left), k(Key::CtrlDelete), k(Key::Enter), k(Key::CtrlShiftV),
        KeyEvent{*alt_key('x'), "x"}, k(Key::Backspace)}},
      // Latin-1: a byte that cannot continue a character is the next key
      {"Latin-1 e-acute then Ctrl+C and Enter", "\xe9\x03\r", {text(fffd), k(Key::CtrlC), k(Key::Enter)}},
      {"lead byte then ASCII", "\xe2" "AB", {text(fffd), text("A"), text("B")}},
      {"two lead bytes", "\xc3\xc3\xa9", {text(fffd), text("\xc3\xa9")}},
      {"Latin-1 word", "caf\xe9s", {text("c"), text("a"), text("f"), text(fffd), text("s")}},
      // the second byte's range: no overlong form, surrogate or value past U+10FFFF
      {"overlong", "\xc0\x80", {text(fffd), text(fffd)}},
      {"overlong three bytes", "\xe0\x9f\xbf", {text(fffd), text(fffd), text(fffd)}},
      {"surrogate", "\xed\xa0\x80", {text(fffd), text(fffd), text(fffd)}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {text(fffd), text(fffd), text(fffd), text(fffd)}},
      {"cut short by a lead byte", "\xe2\x82\xe2\x82\xac", {text(fffd), text("\xe2\x82\xac")}},
      {"Alt with a multi-byte character", "\x1b\xc3\xa9x", {text("\xc3\xa9"), text("x")}},
      {"Alt with a Latin-1 byte", "\x1b\xe9x", {text(fffd), text("x")}},
      // Esc Esc: two lone Escapes, no invisible byte in the text
      {"Esc Esc", "\x1b\x1b", {k(Key::Escape), k(Key::Escape)}},
      {"Esc then Alt+x", "\x1b\x1bx", {k(Key::Escape), KeyEvent{*alt_key('x'), "x"}}},
      {"Esc then a sequence", "\x1b\x1b[A", {k(Key::Escape), k(Key::Up)}},
      // F1 and Shift+Tab end at their final byte: text after them is kept
      {"F1 then text", "\x1bOPab", {k(Key::F1), text("a"), text("b")}},
      {"Shift+Tab then text", "\x1b[Zq", {k(Key::ShiftTab), text("q")}},
      // a byte that cannot be in a sequence ends it and is the next key
      {"Ctrl+C inside a sequence", "\x1b[1;\x03", {k(Key::Unrecognized), k(Key::CtrlC)}},
      {"text inside a sequence", "\x1b[1\xc3\xa9", {k(Key::Unrecognized), text("\xc3\xa9")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.in, c.want);
  }
}

TEST(KeyDecoder, SequenceEndsAfterTwentyFourFurtherBytes) {
  const std::string ones23(23, '1');
  const std::string ones24(24, '1');
  // the 24th byte may still end it
  expect_keys("\x1b[" + ones23 + "A", {k(Key::Up)});
  // a 25th is not part of it
  expect_keys("\x1b[" + ones24 + "A", {k(Key::Unrecognized), text("A")});
  expect_keys("\x1bO" + ones24 + "xy", {k(Key::Unrecognized), text("x"), text("y")});
}

TEST(KeyDecoder, BracketedPasteIsOneEventWhateverItHolds) {
  struct {
    std::string_view name, in;
    Keys want;
  } cases[] = {
      {"lines and control bytes", "\x1b[200~one\r\ntwo\rthree\n\x03\x04\x1b[A\x1b\x1b[201~",
       {pasted("one\r\ntwo\rthree\n\x03\x04\x1b[A\x1b")}},
      {"empty", "\x1b[200~\x1b[201~", {pasted("")}},
      {"keys after it in the same burst", "a\x1b[200~b\x1b[201~\r\x1b[Dc",
       {text("a"), pasted("b"), k(Key::Enter), k(Key::Left), text("c")}},
      {"a start marker inside is text", "\x1b[200~x\x1b[200~y\x1b[201~", {pasted("x\x1b[200~y")}},
      {"without its end: what came", "\x1b[200~half\x1b[20", {pasted("half\x1b[20")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.in, c.want);
  }
}

// A step of input: bytes, or the wait for more passing.
struct Step {
  std::string_view bytes;
  bool wait_passes = false;
};
constexpr Step wait_passes{{}, true};

TEST(KeyDecoder, AWaitThatPassesDecidesThePendingBytes) {
  struct {
    std::string_view name;
    std::vector<Step> steps;
    Keys want;
    int first_wait_ms;  // what the decoder asks to wait after the first step
  } cases[] = {
      {"lone Escape, then a letter", {{"\x1b"}, wait_passes, {"x"}}, {k(Key::Escape), text("x")},
       escape_wait_ms},
      {"inside a sequence", {{"\x1b["}, wait_passes, {"A"}}, {k(Key::Unrecognized), text("A")}, sequence_wait_ms},
      {"after the modifier", {{"\x1b[1;5"}, wait_passes, {"C"}}, {k(Key::Unrecognized), text("C")},
       sequence_wait_ms},
      {"a character's rest", {{"\xe2\x82"}, wait_passes, {"\xac"}}, {text(fffd), text(fffd)},
       character_wait_ms},
      {"Alt and a character's rest", {{"\x1b\xe2\x82"}, wait_passes, {"\xac"}}, {text(fffd), text(fffd)},
       character_wait_ms},
      {"Alt and a character in two reads", {{"\x1b\xe2"}, {"\x82\xac"}}, {text("\xe2\x82\xac")},
       character_wait_ms},
      {"a paste whose end never came", {{"\x1b[200~abc"}, wait_passes, {"q"}}, {pasted("abc"), text("q")},
       paste_silence_ms},
      {"bytes that came before the wait passed join", {{"\x1b"}, {"[A"}}, {k(Key::Up)}, escape_wait_ms},
      // kitty's Esc is a whole sequence: it needs no wait
      {"Esc as CSI-u", {{"\x1b[27u"}, {"x"}}, {k(Key::Escape), text("x")}, -1},
      {"an answer cut by the reads", {{"\x1b[?6"}, {"2;22c"}}, {device_attributes()}, sequence_wait_ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d;
    Keys got;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i].wait_passes) {
        d.timeout();
      } else {
        d.feed(c.steps[i].bytes);
      }
      drain(d, got);
      if (i == 0) {
        EXPECT_EQ(d.wait_ms(), c.first_wait_ms);
      }
    }
    while (d.wait_ms() >= 0) {
      d.timeout();
      drain(d, got);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(KeyDecoder, UnreadBytesAreHandedOverWhole) {
  KeyDecoder d;
  d.feed("ab\x1b[1;");
  ASSERT_EQ(d.next(), text("a"));
  EXPECT_EQ(d.take_unread(), "b\x1b[1;");
  EXPECT_EQ(d.pending_bytes(), 0u);
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.wait_ms(), -1);
  // a new decoder fed them gives the keys the old one would have
  KeyDecoder next_run;
  next_run.feed("b\x1b[1;");
  next_run.feed("5C");
  Keys got;
  drain(next_run, got);
  EXPECT_EQ(got, (Keys{text("b"), k(Key::CtrlRight)}));
}

TEST(KeyDecoder, LongBracketedPasteFedInSmallPiecesArrivesWhole) {
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251 == 0 ? '\n' : 'a' + i % 26);
  const std::string in = "\x1b[200~" + body + "\x1b[201~!";
  KeyDecoder d;
  Keys got;
  for (std::size_t at = 0; at < in.size(); at += 4095) {
    d.feed(std::string_view(in).substr(at, 4095));
    drain(d, got);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == pasted(body)) << "got " << std::get<KeyEvent>(got[0]).text.size() << " bytes";
  EXPECT_EQ(got[1], text("!"));
}

}  // namespace
}  // namespace input

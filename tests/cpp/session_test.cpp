/*
 * Drives a Session with key events and checks the text, the drawn rows and the way each run ends.
 * A fixture owns the options, a played host and the session; a test sends keys, may then set what
 * the host's clipboard or completer has to give, and asks the session to take it. Clipboard reads
 * and host-run completions therefore land at a moment the test picks, with no thread or timer.
 * Rows are compared as the exact strings of a frame, escape sequences included. Checks on
 * frame_had_rows come after a frame was drawn, since they speak of that frame.
 */
#include "input/run/session.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace input {
namespace {

// Widths come from wcwidth, which answers per the LC_CTYPE locale, as in the editor.
const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using Rows = std::vector<std::string>;

// The terminal's and the clipboard tool's part, played by the test: a read
// lands when the test gives it its text.
struct Host : SessionHost {
  // Holds no result of its own: it looks into the host's slots, so a text the test sets after the
  // read began is what the read finds.
  struct Read : ClipboardRead {
    Host& host;
    explicit Read(Host& h) : host(h) {}
    // A failure counts as done too. With both slots empty, the two takes then give nullopt, which
    // is how a failed read differs from one that brought something.
    bool done() const override { return host.clip.has_value() || host.image.has_value() || host.clip_failed; }
    // The exchange leaves the slot empty, where a plain move out of the optional would leave it
    // engaged and done() would go on answering true.
    std::optional<std::string> take() override { return std::exchange(host.clip, std::nullopt); }
    std::optional<ClipboardImage> take_image() override { return std::exchange(host.image, std::nullopt); }
  };
  std::optional<std::string> clip;
  std::optional<ClipboardImage> image;
  bool clip_failed = false;
  int reads = 0;
  int suspends = 0;
  int edits = 0;
  std::string edited = "from the editor";

  std::unique_ptr<ClipboardRead> start_clipboard_read() override {
    // Counted at the start and not when a text lands, so a test can tell that a second request
    // started nothing.
    ++reads;
    return std::make_unique<Read>(*this);
  }
  bool suspend() override {
    // Nothing is really stopped: the call returns at once, as if the process had already been
    // resumed.
    ++suspends;
    return true;
  }
  void edit_externally(Document& doc) override {
    ++edits;
    replace_text(doc, edited);
    // Set after the replacement because it is measured on the new text: 15 for "from the editor".
    doc.cursor = doc.text.size();
  }
};

KeyEvent k(Key key) { return KeyEvent{key, {}}; }
KeyEvent text(std::string t) { return KeyEvent{Key::Text, std::move(t)}; }

// The session is declared last, so it is destroyed first, while the options and the host it was
// given still exist.
struct Fixture {
  EditorOptions options;
  Host host;
  std::unique_ptr<Session> session;

  explicit Fixture(EditorOptions o = {}, Document doc = {}) : options(std::move(o)) {
    // Built from the member and not from o, which has been moved from by now. The host is the
    // fixture's own, so what a test later sets on run.host reaches a read in progress.
    session = std::make_unique<Session>(std::move(doc), options, host);
  }
  // Sends one text key per byte, so it suits ASCII; a multi-byte character would arrive in pieces.
  // The outcomes of earlier keys are dropped, and an empty string gives a default outcome.
  KeyOutcome type(std::string_view typed) {
    KeyOutcome last;
    for (char c : typed) last = session->on_key(text(std::string(1, c)));
    return last;
  }
  // Draws a new frame at each call. The prompt takes two of the columns, which leaves 18 for the
  // text at the default width.
  Rows rows(std::size_t width = 20, std::size_t height = 6) { return session->frame("> ", width, height).rows; }
};

TEST(Session, TypingAKillAndAYankAndTheirUndoSteps) {
  Fixture run;
  run.type("one two");
  EXPECT_EQ(run.rows(), (Rows{"> one two"}));
  // Cuts back to the start of the word: "two" goes and the space before it stays. The yank at the
  // start of the line then gives "two" + "one ".
  run.session->on_key(k(Key::CtrlW));
  EXPECT_EQ(run.session->document().text, "one ");
  run.session->on_key(k(Key::Home));
  run.session->on_key(k(Key::CtrlY));
  EXPECT_EQ(run.session->document().text, "twoone ");
  // each is one step back: the yank, the kill, the typing
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "one ");
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "one two");
  // The seven typed keys go back together, so this one undo leaves the text empty.
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "");
  EXPECT_EQ(run.session->on_key(k(Key::Enter)).ending, Ending::Submit);
}

TEST(Session, TheSearchShowsItsRowAndAnAcceptedEntryIsOneUndoStep) {
  EditorOptions options;
  options.history = {"git push", "make"};
  Fixture run(options);
  run.type("dr");
  run.session->on_key(k(Key::CtrlR));
  // With no query yet the text stays "dr"; the search adds a row of its own below it.
  EXPECT_EQ(run.rows(), (Rows{"> dr", "search: "}));
  EXPECT_TRUE(run.session->frame_had_rows());
  run.type("pu");
  // The match is shown in place, two characters at offset 4 of "git push". The closing sequence
  // takes back bold and colour alone, not every attribute.
  EXPECT_EQ(run.rows(), (Rows{"> git \x1b[1;31mpu\x1b[22;39msh", "search: pu"}));
  // Enter takes the entry without submitting
  EXPECT_EQ(run.session->on_key(k(Key::Enter)).ending, Ending::None);
  EXPECT_EQ(run.rows(), (Rows{"> git push"}));
  EXPECT_FALSE(run.session->frame_had_rows());
  // One undo returns to "dr", the text from before the search, without passing through the query's
  // letters.
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "dr");
  // Ctrl+C in a search cancels it and interrupts
  run.session->on_key(k(Key::CtrlR));
  run.type("ma");
  EXPECT_EQ(run.session->on_key(k(Key::CtrlC)).ending, Ending::Interrupt);
  EXPECT_EQ(run.session->document().text, "dr");
}

TEST(Session, TheKeyAfterCtrlXHasItsOwnKeymapAndAnyOtherActsAlone) {
  // The cursor starts inside the text, at neither end.
  Fixture run({}, Document{"abc", 1});
  run.session->on_key(k(Key::CtrlX));
  run.session->on_key(k(Key::CtrlE));
  EXPECT_EQ(run.host.edits, 1);
  EXPECT_EQ(run.session->document().text, "from the editor");
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "abc") << "the editor's text is one undo step";
  // Ctrl+X, then Home: Home; then Ctrl+E alone: the line's end
  run.session->on_key(k(Key::CtrlX));
  // Home uses up the waiting Ctrl+X, so the Ctrl+E after it goes through the ordinary keymap: the
  // edit count stays at 1 and the cursor ends at 3, the length of "abc".
  run.session->on_key(k(Key::Home));
  run.session->on_key(k(Key::CtrlE));
  EXPECT_EQ(run.host.edits, 1);
  EXPECT_EQ(run.session->document().cursor, 3u);
}

TEST(Session, ASubmitWaitsForTheClipboardReadAndItsTextLands) {
  Fixture run;
  run.type("a ");
  run.session->on_key(k(Key::CtrlV));
  EXPECT_EQ(run.host.reads, 1);
  // The row is 26 columns wide, so it is drawn at 40; at the default 20 it would not fit on one
  // row.
  EXPECT_EQ(run.rows(40), (Rows{"> a [loading clipboard...]"}));
  const KeyOutcome submit = run.session->on_key(k(Key::Enter));
  EXPECT_EQ(submit.ending, Ending::None);
  EXPECT_TRUE(submit.draw_first);
  EXPECT_TRUE(run.session->waiting_to_submit());
  // keys meanwhile are not the text's; an interrupt would end the wait
  run.session->on_key(text("x"));
  // The host's slots are still empty, so done() is false and the read stays open for the next
  // call.
  EXPECT_FALSE(run.session->take_read()) << "not done yet";
  run.host.clip = "pasted";
  EXPECT_TRUE(run.session->take_read());
  EXPECT_FALSE(run.session->reading());
  // The text takes the placeholder's place after "a ", and the "x" typed during the wait is not in
  // it.
  EXPECT_EQ(run.session->take_text(), "a pasted");
}

TEST(Session, TypedClipStartsAReadAndAFailedOneLeavesNothing) {
  Fixture run;
  // The last letter of "/clip" starts the read, with no Enter. The typed word goes as well: once
  // the read fails, "x " is what remains.
  run.type("x /clip");
  EXPECT_EQ(run.host.reads, 1);
  EXPECT_TRUE(run.session->reading());
  // no second read while one is on its way
  run.session->on_key(k(Key::CtrlV));
  EXPECT_EQ(run.host.reads, 1);
  run.host.clip_failed = true;
  // False is also the answer for a read still on its way; it is reading() turning false that tells
  // the failed one apart.
  EXPECT_FALSE(run.session->take_read());
  EXPECT_FALSE(run.session->reading());
  EXPECT_EQ(run.session->document().text, "x ") << "the placeholder goes with the read";
  EXPECT_TRUE(run.session->document().pastes.empty());
}

TEST(Session, AnImageReadLandsAsTheHostsLabel) {
  EditorOptions options;
  // Declared before the fixture because the callback writes to it by reference, so it outlives the
  // session that may call it.
  std::string named;
  options.images = [&](std::string_view data, std::string_view mime) {
    named = std::string(mime) + " " + std::string(data);
    return std::string("[Image #1]");
  };
  Fixture run(options);
  run.session->on_key(k(Key::CtrlV));
  run.host.image = ClipboardImage{"PNG", "image/png"};
  EXPECT_TRUE(run.session->take_read());
  EXPECT_EQ(named, "image/png PNG");
  EXPECT_EQ(run.session->document().text, "[Image #1]");
  EXPECT_EQ(run.rows(), (Rows{"> [Image #1]"}));
}

TEST(Session, AMenuCandidateIsTriedNotChosenUntilTheMenuCloses) {
  ASSERT_TRUE(utf8_locale);
  EditorOptions options;
  options.mode = EditorMode::AutoReturn;
  options.options = {"/help"};
  // Ignores the text and offers both words at each call, so the steps below depend on the menu's
  // state and not on matching.
  options.completions = [](std::string_view, std::size_t) { return Candidates{"/help", "/hello"}; };
  Fixture run(options);
  run.type("/h");
  run.session->on_key(k(Key::Tab));  // "/hel", the head they share, and the menu
  EXPECT_EQ(run.rows(), (Rows{"> /hel", "  /help", "  /hello"}));
  const KeyOutcome tried = run.session->on_key(k(Key::Tab));
  EXPECT_EQ(run.session->document().text, "/help");
  EXPECT_FALSE(tried.draw_first) << "a match inside the menu is only tried";
  // The text already equals the option "/help", but while the menu is open it may still change
  // with the next step, so it does not count as a match yet.
  EXPECT_FALSE(run.session->matches_option());
  // Enter closes the menu and keeps "/help". The same text now counts as the option, and the
  // outcome asks for a draw first.
  const KeyOutcome chosen = run.session->on_key(k(Key::Enter));
  EXPECT_TRUE(chosen.draw_first);
  EXPECT_TRUE(run.session->matches_option());
}

TEST(Session, EditModeRowsMakeEnterANewlineAndCtrlAnAbort) {
  EditorOptions options;
  options.mode = EditorMode::Edit;
  Fixture run(options, Document{"ab", 2});
  run.session->on_key(k(Key::Enter));
  EXPECT_EQ(run.session->document().text, "ab\n");
  // In this mode Enter has become an editing key, and Ctrl+A ends the run instead of moving the
  // cursor.
  EXPECT_EQ(run.session->on_key(k(Key::CtrlA)).ending, Ending::Abort);
}

TEST(Session, CtrlZAsksTheHostAndDrawsAfterTheResume) {
  Fixture run;
  const KeyOutcome resumed = run.session->on_key(k(Key::CtrlZ));
  EXPECT_EQ(run.host.suspends, 1);
  EXPECT_TRUE(resumed.draw_first);
}

// A host that runs the completer elsewhere: the test answers each ask when it likes.
struct AskingHost : Host {
  std::vector<std::pair<std::string, std::size_t>> asks;
  bool ask_completions(std::string_view text, std::size_t cursor) override {
    // The view is copied into a string, so the list can be compared after the session's text has
    // changed.
    asks.emplace_back(text, cursor);
    return true;
  }
};

// Fixture holds a plain Host by value, so the asking host needs a fixture of its own, with the
// same order of members.
struct AskingFixture {
  EditorOptions options;
  AskingHost host;
  std::unique_ptr<Session> session;

  explicit AskingFixture(EditorOptions o) : options(std::move(o)) {
    session = std::make_unique<Session>(Document{}, options, host);
  }
  void type(std::string_view typed) {
    for (char c : typed) session->on_key(text(std::string(1, c)));
  }
  Rows rows() { return session->frame("> ", 20, 6).rows; }
};

EditorOptions with_words(Candidates words, bool while_typing = false) {
  EditorOptions options;
  options.completions = word_list_completer(std::move(words));
  options.complete_while_typing = while_typing;
  return options;
}

TEST(Session, ATabsAnswerCountsOnlyForTheTextItWasAskedAbout) {
  ASSERT_TRUE(utf8_locale);
  // The word list is empty, so candidates that show up below can have come from take_completions
  // alone.
  AskingFixture run(with_words({}));
  run.type("/h");
  run.session->on_key(k(Key::Tab));
  ASSERT_EQ(run.host.asks.size(), 1u);
  run.session->on_key(k(Key::Tab));  // a second Tab while it works: a step in the menu to come
  EXPECT_EQ(run.host.asks.size(), 1u);
  // The refused answer leaves the ask about "/h" open, and the next call still fills it.
  EXPECT_FALSE(run.session->take_completions("/x", 2, {"/xy"})) << "another text's";
  EXPECT_TRUE(run.session->take_completions("/h", 2, {"/help", "/hello"}));
  // Both presses show here: the first puts in the shared head "/hel", and the one made during the
  // wait then steps to the first candidate, drawn in reverse video. Escape goes back to "/hel",
  // not to "/h".
  EXPECT_EQ(run.rows(), (Rows{"> /help", "\x1b[7m> /help\x1b[0m", "  /hello"}));
  run.session->on_key(k(Key::Escape));
  EXPECT_EQ(run.rows(), (Rows{"> /hel"}));

  // typing on drops the ask; its answer, come back to the same text, too
  run.session->on_key(k(Key::Tab));
  run.type("p");
  run.session->on_key(k(Key::Backspace));
  // Text and cursor are again those of the ask, so comparing them would let this answer in; it is
  // refused because typing ended the ask itself.
  EXPECT_FALSE(run.session->take_completions("/hel", 4, {"/help", "/hello"}));
  EXPECT_EQ(run.rows(), (Rows{"> /hel"}));
  // Esc drops it, and then does no more
  run.session->on_key(k(Key::Tab));
  run.session->on_key(k(Key::Escape));
  EXPECT_FALSE(run.session->take_completions("/hel", 4, {"/help"}));
  EXPECT_EQ(run.session->document().text, "/hel");
  // Ctrl+C while it works interrupts
  run.session->on_key(k(Key::Tab));
  EXPECT_EQ(run.session->on_key(k(Key::CtrlC)).ending, Ending::Interrupt);
}

TEST(Session, TheMenuWhileTypingNarrowsClosesAndLeavesEnterASubmit) {
  ASSERT_TRUE(utf8_locale);
  Fixture run(with_words({"/help", "/hello", "/history", "/model"}, true));
  run.type("/h");
  EXPECT_EQ(run.rows(), (Rows{"> /h", "  /help", "  /hello", "  /history"})) << "nothing selected";
  run.type("el");
  // "/history" drops out since it does not begin with "/hel".
  EXPECT_EQ(run.rows(), (Rows{"> /hel", "  /help", "  /hello"}));
  run.session->on_key(k(Key::Backspace));
  EXPECT_EQ(run.rows(), (Rows{"> /he", "  /help", "  /hello"}));
  run.type("x");
  EXPECT_EQ(run.rows(), (Rows{"> /hex"})) << "no candidates: closed";
  run.session->on_key(k(Key::Backspace));
  run.session->on_key(k(Key::Escape));
  EXPECT_EQ(run.rows(), (Rows{"> /he"})) << "Esc closes it";
  run.type("l");
  EXPECT_EQ(run.rows(), (Rows{"> /hel", "  /help", "  /hello"})) << "the next key opens it again";
  // The first step selects a candidate and puts it in the text. From here Enter belongs to the
  // menu, while with nothing selected it submits, as at the end of this test.
  run.session->on_key(k(Key::Down));
  EXPECT_EQ(run.rows(), (Rows{"> /help", "\x1b[7m> /help\x1b[0m", "  /hello"}));
  run.session->on_key(k(Key::Enter));  // keeps the candidate
  EXPECT_EQ(run.rows(), (Rows{"> /help"}));
  run.type(" /m");
  // The word at the cursor is completed, not the whole text: "/m" is looked up although the text
  // begins with "/help".
  EXPECT_EQ(run.rows(), (Rows{"> /help /m", "  /model"}));
  EXPECT_EQ(run.session->on_key(k(Key::Enter)).ending, Ending::Submit) << "the text as typed";
  EXPECT_EQ(run.session->document().text, "/help /m");
}

TEST(Session, TabPutsALoneCandidateOfTheMenuWhileTypingInAndClosesIt) {
  ASSERT_TRUE(utf8_locale);
  Fixture run(with_words({"/model", "/help"}, true));
  run.type("/m");
  EXPECT_EQ(run.rows(), (Rows{"> /m", "  /model"}));
  run.session->on_key(k(Key::Tab));
  EXPECT_EQ(run.rows(), (Rows{"> /model"})) << "as Tab does with no menu open";
  // Submits at once because Tab closed the menu; an open one with a selected candidate would have
  // taken this Enter for itself.
  EXPECT_EQ(run.session->on_key(k(Key::Enter)).ending, Ending::Submit);
  EXPECT_EQ(run.session->document().text, "/model");
}

TEST(Session, TheMenuWhileTypingAsksAfterEachKeyAndTakesOnlyTheLatestAnswer) {
  ASSERT_TRUE(utf8_locale);
  AskingFixture run(with_words({}, true));
  run.type("/he");
  // Each key asks again although no earlier ask was answered, and the cursor given is the length
  // typed so far.
  EXPECT_EQ(run.host.asks, (std::vector<std::pair<std::string, std::size_t>>{{"/", 1}, {"/h", 2}, {"/he", 3}}));
  EXPECT_FALSE(run.session->take_completions("/", 1, {"/help"}));
  EXPECT_TRUE(run.session->take_completions("/he", 3, {"/help", "/hello"}));
  EXPECT_EQ(run.rows(), (Rows{"> /he", "  /help", "  /hello"}));
  run.type(" ");  // no word: closed, nothing asked
  EXPECT_EQ(run.rows(), (Rows{"> /he "}));
  EXPECT_EQ(run.host.asks.size(), 3u);
  run.session->on_key(k(Key::Left));  // a move asks nothing
  EXPECT_EQ(run.host.asks.size(), 3u);
}

// The host's callable sees the key and the text, and its insert is one undo
// step; its submit and end end the session.
TEST(Session, AHostKeyCallsTheHostWithTheTextAndItsEditsCount) {
  EditorOptions options;
  options.keys = {{Key::Escape, Action::CallHost}, {Key::F1, Action::CallHost}, {Key::CtrlB, Action::Submit}};
  std::vector<std::string> seen;
  options.host_key = [&](Key key, KeyPress& press) {
    // Noted before the insert, so the entry for Escape reads "ab@1" and not the changed text.
    seen.push_back(std::string(press.text()) + "@" + std::to_string(press.cursor()));
    if (key == Key::Escape) press.insert("<esc>");
    if (key == Key::F1) press.end();
  };
  Fixture run(options);
  run.type("ab");
  run.session->on_key(k(Key::Left));
  EXPECT_EQ(run.session->on_key(k(Key::Escape)).ending, Ending::None);
  EXPECT_EQ(run.session->document().text, "a<esc>b");
  run.session->on_key(k(Key::CtrlUnderscore));
  EXPECT_EQ(run.session->document().text, "ab") << "the insert is one undo step";
  EXPECT_EQ(run.session->on_key(k(Key::F1)).ending, Ending::Ended);
  // The second entry equals the first because the undo put back the cursor, 1, along with the
  // text.
  EXPECT_EQ(seen, (std::vector<std::string>{"ab@1", "ab@1"}));
  EXPECT_EQ(run.session->on_key(k(Key::CtrlB)).ending, Ending::Submit) << "a named action";
}

// Esc bound by the host still leaves an open search, which binds it; a key
// the search does not bind accepts the entry and reaches the host.
TEST(Session, AnOpenSearchOrMenuKeepsItsKeysOverTheHosts) {
  EditorOptions options;
  options.history = {"older", "newer"};
  options.completions = [](std::string_view, std::size_t) { return Candidates{{"/help"}, {"/hello"}}; };
  options.keys = {{Key::Escape, Action::CallHost}, {Key::F1, Action::CallHost}, {Key::Tab, Action::Submit}};
  int calls = 0;
  options.host_key = [&](Key, KeyPress&) { ++calls; };
  Fixture run(options);
  run.session->on_key(k(Key::CtrlR));
  run.type("old");
  run.session->on_key(k(Key::Escape));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(run.session->document().text, "");
  run.session->on_key(k(Key::CtrlR));
  run.type("new");
  // One key does two things: it accepts "newer" and closes the search, then goes on to the host's
  // callable.
  run.session->on_key(k(Key::F1));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run.session->document().text, "newer");
  // Tab bound to submit: it no longer completes
  EXPECT_EQ(run.session->on_key(k(Key::Tab)).ending, Ending::Submit);
}

TEST(Session, AnOpenMenuKeepsEscAndTabOverTheHosts) {
  EditorOptions options;
  options.completions = [](std::string_view, std::size_t) { return Candidates{{"/help"}, {"/hello"}}; };
  options.keys = {{Key::Escape, Action::CallHost}, {Key::Enter, Action::Newline}};
  int calls = 0;
  options.host_key = [&](Key, KeyPress&) { ++calls; };
  Fixture run(options);
  run.type("/h");
  run.session->on_key(k(Key::Tab));  // the head they share, and the menu
  EXPECT_EQ(run.session->document().text, "/hel");
  run.session->on_key(k(Key::Tab));  // its first candidate
  EXPECT_EQ(run.session->document().text, "/help");
  run.session->on_key(k(Key::Escape));
  EXPECT_EQ(calls, 0) << "Esc cancels the menu";
  // Back to the shared head the menu was opened on, not to the typed "/h".
  EXPECT_EQ(run.session->document().text, "/hel");
  run.session->on_key(k(Key::Tab));
  run.session->on_key(k(Key::Tab));
  EXPECT_EQ(run.session->on_key(k(Key::Enter)).ending, Ending::None) << "Enter accepts the candidate";
  EXPECT_EQ(run.session->document().text, "/help");
  run.session->on_key(k(Key::Enter));
  EXPECT_EQ(run.session->document().text, "/help\n") << "then it is the host's new line";
  // The same key as before, but with no menu open it now goes to the host.
  run.session->on_key(k(Key::Escape));
  EXPECT_EQ(calls, 1);
}

// The status's rows come under the text and under a mode's; the placeholder
// shows, dimmed, only while the text is empty.
TEST(Session, TheStatusRowsAndThePlaceholder) {
  EditorOptions options;
  options.placeholder = "Type a message";
  options.history = {"hello"};
  Fixture run(options);
  run.session->set_status("\x1b[1m3 tokens\x1b[0m\nstreaming");
  // The status is split at its line break. The row with escape sequences gets a further reset at
  // its end, so its style cannot run on; the plain row gets none.
  EXPECT_EQ(run.rows(), (Rows{"> \x1b[2mType a message\x1b[22m", "\x1b[1m3 tokens\x1b[0m\x1b[0m", "streaming"}));
  // Eight columns follow the prompt. "Type a" takes six, and "message" does not fit in the rest,
  // so the whole word is left out.
  EXPECT_EQ(run.rows(10, 6).front(), "> \x1b[2mType a\x1b[22m") << "cut where the row ends";
  const Frame frame = run.session->frame("> ", 20, 6);
  // Columns count from 1, so 3 is the one just after the two of the prompt.
  EXPECT_EQ(frame.cursor_col, 3u) << "the cursor before the placeholder";
  EXPECT_TRUE(run.session->frame_had_rows());
  run.type("h");
  EXPECT_EQ(run.rows(), (Rows{"> h", "\x1b[1m3 tokens\x1b[0m\x1b[0m", "streaming"}));
  run.session->on_key(k(Key::CtrlR));
  EXPECT_EQ(run.rows(8, 6).back(), "streamin") << "cut at the width, under the search row";
  // One row of text, one of the search and two of status.
  EXPECT_EQ(run.rows(8, 6).size(), 4u);
  // a window of three rows keeps the text's and the search's
  EXPECT_EQ(run.rows(20, 3).size(), 3u);
  run.session->on_key(k(Key::Escape));
  // Takes out the "h", the only character, so the placeholder may show again.
  run.session->on_key(k(Key::Backspace));
  run.session->set_status({});
  EXPECT_EQ(run.rows(), (Rows{"> \x1b[2mType a message\x1b[22m"}));
  EXPECT_FALSE(run.session->frame_had_rows());
}

}  // namespace
}  // namespace input

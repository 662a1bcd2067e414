/*
 * Checks how the keyboard mode is picked from environment variables when kitty's protocol is not
 * there, which values of the user's setting keep the legacy keys, and which bytes turn each mode
 * on and off. The tests fill one shared map and hand lookup to the code under test, so each case
 * has to reset the map before it asks.
 */
#include "input/terminal/keyboard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace input {
namespace {

std::map<std::string, std::string> environment;

// Answers nullptr for an unset name, which differs from a set but empty value. The pointer leads
// into the map's own string and dies with that entry.
const char* lookup(const char* name) {
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

TEST(Keyboard, WithoutKittyModifyOtherKeysOnlyWhereUnderstood) {
  const struct {
    std::map<std::string, std::string> env;
    Keyboard want;
  } cases[] = {
      {{}, Keyboard::Legacy},
      {{{"TERM", "xterm-256color"}}, Keyboard::Legacy},  // many terminals call themselves xterm
      {{{"XTERM_VERSION", "XTerm(379)"}}, Keyboard::ModifyOtherKeys},
      {{{"TMUX", "/tmp/tmux-0/default,1,0"}}, Keyboard::ModifyOtherKeys},
      {{{"TMUX", ""}}, Keyboard::Legacy},
  };
  for (const auto& c : cases) {
    environment = c.env;
    EXPECT_EQ(keyboard_without_kitty(lookup), c.want) << c.env.size();
  }
}

TEST(Keyboard, TheUserCanKeepTheLegacyKeys) {
  const struct {
    const char* value;  // nullptr: unset
    bool want;
  } cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
  for (const auto& c : cases) {
    environment.clear();
    if (c.value != nullptr) environment["KOVA_PROMPT_LEGACY_KEYS"] = c.value;
    EXPECT_EQ(keyboard_wanted(lookup), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(Keyboard, EachModeIsSwitchedOffByItsOwnBytes) {
  EXPECT_EQ(keyboard_on(Keyboard::Kitty), "\x1b[>5u");
  EXPECT_EQ(keyboard_off(Keyboard::Kitty), "\x1b[<u");
  EXPECT_EQ(keyboard_on(Keyboard::ModifyOtherKeys), "\x1b[>4;1m");
  EXPECT_EQ(keyboard_off(Keyboard::ModifyOtherKeys), "\x1b[>4m");
  EXPECT_EQ(keyboard_on(Keyboard::Legacy), "");
  EXPECT_EQ(keyboard_off(Keyboard::Legacy), "");
}

}  // namespace
}  // namespace input

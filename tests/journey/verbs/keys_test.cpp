/*
 * Checks parse_key_combo against two tables. Each accepted text must give the exact key, code,
 * Windows virtual-key code, typed text and modifier bits. Each refused text must give no value at
 * all.
 */
#include "journey/verbs/keys.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

// One expected parse. text is nullopt for keys that type nothing, such as Shift, Tab and the
// function keys.
struct ComboCase {
  std::string_view combination;
  std::string_view key;
  std::string_view code;
  std::uint32_t vk;
  std::optional<std::string_view> text;
  std::uint32_t modifiers;
};

TEST(KeyCombo, AcceptedCombinations) {
  // From these rows the modifier bits are Alt 1, Control 2, Meta 4 and Shift 8, so "ctrl+shift+A"
  // gives 2 + 8 = 10, while "Alt+Alt" still gives 1. Modifier names ignore case but key names do
  // not. The last token is the key, so "Control+Shift" carries only Control's bit.
  const ComboCase cases[] = {
      {"Enter", "Enter", "Enter", 13, "\r", 0},
      {"Control+a", "a", "KeyA", 65, "a", 2},
      {"ctrl+shift+A", "A", "KeyA", 65, "A", 10},
      {"Shift", "Shift", "ShiftLeft", 16, std::nullopt, 0},
      {"Control+Shift", "Shift", "ShiftLeft", 16, std::nullopt, 2},
      {"Space", " ", "Space", 32, " ", 0},
      {" ", " ", "Space", 32, " ", 0},
      {"Shift+ ", " ", "Space", 32, " ", 8},
      {"+", "+", "", 0, "+", 0},
      {"F5", "F5", "F5", 116, std::nullopt, 0},
      {"F05", "F05", "F05", 116, std::nullopt, 0},
      {"F12", "F12", "F12", 123, std::nullopt, 0},
      {"F", "F", "KeyF", 70, "F", 0},
      {"7", "7", "Digit7", 55, "7", 0},
      {"\xC3\xA9", "\xC3\xA9", "", 0, "\xC3\xA9", 0},
      {"Alt+Alt+x", "x", "KeyX", 88, "x", 1},
      {"Option+x", "x", "KeyX", 88, "x", 1},
      {"Cmd+x", "x", "KeyX", 88, "x", 4},
      {"Command+x", "x", "KeyX", 88, "x", 4},
      {"META+Tab", "Tab", "Tab", 9, std::nullopt, 4},
      {"Shift+Tab", "Tab", "Tab", 9, std::nullopt, 8},
  };
  for (const auto& c : cases) {
    auto combo = parse_key_combo(c.combination);
    ASSERT_TRUE(combo) << c.combination;
    EXPECT_EQ(combo->key.key, c.key) << c.combination;
    EXPECT_EQ(combo->key.code, c.code) << c.combination;
    EXPECT_EQ(combo->key.windows_virtual_key_code, c.vk) << c.combination;
    // The text is compared as an optional string, so a key with no text and a key with an empty
    // text are told apart.
    EXPECT_EQ(combo->key.text, c.text ? std::optional<std::string>(std::string(*c.text)) : std::nullopt)
        << c.combination;
    EXPECT_EQ(combo->modifiers, c.modifiers) << c.combination;
  }
}

TEST(KeyCombo, RefusedCombinations) {
  // Refused forms: empty parts, spaces around '+', lowercase key names, F0 and F13 outside F1 to
  // F12, unknown names, several characters, and a function-key number too long for any integer.
  for (std::string_view combination :
       {"", "shift", "enter", "Shift++", "Control+", "+a", "Control + A", "F0", "F13", "F-1", "f5", "Esc",
        "Ctrl+Foo", "Hyper+a", "ab", "F99999999999999999999"}) {
    EXPECT_FALSE(parse_key_combo(combination)) << combination;
  }
}

}  // namespace
}  // namespace mvd::journey

#include "journey/verbs/keys.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

struct ComboCase {
  std::string_view combination;
  std::string_view key;
  std::string_view code;
  std::uint32_t vk;
  std::optional<std::string_view> text;
  std::uint32_t modifiers;
};

TEST(KeyCombo, AcceptedCombinations) {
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
    EXPECT_EQ(combo->key.text, c.text ? std::optional<std::string>(std::string(*c.text)) : std::nullopt)
        << c.combination;
    EXPECT_EQ(combo->modifiers, c.modifiers) << c.combination;
  }
}

TEST(KeyCombo, RefusedCombinations) {
  for (std::string_view combination :
       {"", "shift", "enter", "Shift++", "Control+", "+a", "Control + A", "F0", "F13", "F-1", "f5", "Esc",
        "Ctrl+Foo", "Hyper+a", "ab", "F99999999999999999999"}) {
    EXPECT_FALSE(parse_key_combo(combination)) << combination;
  }
}

TEST(KeyCombo, EventParameters) {
  struct Case {
    std::string_view combination;
    std::string_view down;
    std::string_view up;
  };
  const Case cases[] = {
      {"Control+a",
       R"({"code":"KeyA","key":"a","modifiers":2,"type":"rawKeyDown","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":2,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"a",
       R"({"code":"KeyA","key":"a","modifiers":0,"text":"a","type":"keyDown","unmodifiedText":"a","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"Shift+a",
       R"({"code":"KeyA","key":"a","modifiers":8,"text":"a","type":"keyDown","unmodifiedText":"a","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":8,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"Enter",
       R"({"code":"Enter","key":"Enter","modifiers":0,"text":"\r","type":"keyDown","unmodifiedText":"\r","windowsVirtualKeyCode":13})",
       R"({"code":"Enter","key":"Enter","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":13})"},
      {"Tab", R"({"code":"Tab","key":"Tab","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":9})",
       R"({"code":"Tab","key":"Tab","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":9})"},
      {"Meta+Enter",
       R"({"code":"Enter","key":"Enter","modifiers":4,"type":"rawKeyDown","windowsVirtualKeyCode":13})",
       R"({"code":"Enter","key":"Enter","modifiers":4,"type":"keyUp","windowsVirtualKeyCode":13})"},
  };
  for (const auto& c : cases) {
    auto combo = parse_key_combo(c.combination);
    ASSERT_TRUE(combo) << c.combination;
    auto [down, up] = key_event_params(*combo);
    EXPECT_EQ(down.dump(), c.down) << c.combination;
    EXPECT_EQ(up.dump(), c.up) << c.combination;
  }
}

}  // namespace
}  // namespace mvd::journey

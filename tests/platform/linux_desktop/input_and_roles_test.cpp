/*
 * Tests two lookup tables used for desktop control: key_map translates virtual-key codes to X
 * keysyms and back, and characters to keysyms. atspi_roles maps AT-SPI roles to control types,
 * whose names are read through desktop::role_of.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/desktop/control_types.h"
#include "platform/linux/desktop/atspi_roles.h"
#include "platform/linux/desktop/key_map.h"

namespace mvd::platform::linux_desktop {
namespace {

TEST(KeyMap, TranslatesVirtualKeysBothWays) {
  struct Case {
    std::uint16_t vk;
    std::uint32_t keysym;
  };
  // Letters map to lower-case keysyms and modifiers to their left-hand _L keysyms, and every pair
  // is checked in both directions.
  constexpr Case kCases[] = {
      {'A', XK_a},         {'Z', XK_z},           {'0', XK_0},      {'9', XK_9},           {0x70, XK_F1},
      {0x87, XK_F24},      {0x0D, XK_Return},     {0x11, XK_Control_L}, {0x10, XK_Shift_L}, {0x12, XK_Alt_L},
      {0x2E, XK_Delete},   {0x25, XK_Left},       {0x5B, XK_Super_L}, {0xBD, XK_minus},    {0xDE, XK_apostrophe},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(keysym_of_vk(c.vk), c.keysym) << c.vk;
    EXPECT_EQ(vk_of_keysym(c.keysym), c.vk) << c.vk;
  }
  EXPECT_EQ(keysym_of_vk(0xFF), std::nullopt);
  EXPECT_EQ(vk_of_keysym(XK_A), std::nullopt);  // the shifted keysym has no key of its own
}

TEST(KeyMap, GivesCharactersTheirKeysyms) {
  // Latin-1 characters keep their code point, as 'a' to 0x61 and é to 0xE9; others get 0x01000000
  // added, as U+2713 to 0x01002713.
  EXPECT_EQ(keysym_of_char(U'a'), 0x61u);
  EXPECT_EQ(keysym_of_char(U'\u00e9'), 0xE9u);
  EXPECT_EQ(keysym_of_char(U'\u2713'), 0x01002713u);
  EXPECT_EQ(keysym_of_char(U'\U0001F600'), 0x0101F600u);
}

TEST(AtspiRoles, MapToTheWorkersControlTypes) {
  struct Case {
    AtspiRole role;
    std::string_view want;
  };
  // Several roles share a type, such as both button roles and both text-entry roles, and
  // autocomplete falls back to custom.
  constexpr Case kCases[] = {
      {ATSPI_ROLE_PUSH_BUTTON, "button"}, {ATSPI_ROLE_TOGGLE_BUTTON, "button"}, {ATSPI_ROLE_ENTRY, "edit"},
      {ATSPI_ROLE_PASSWORD_TEXT, "edit"}, {ATSPI_ROLE_LABEL, "text"},           {ATSPI_ROLE_CHECK_BOX, "checkbox"},
      {ATSPI_ROLE_MENU_ITEM, "menuitem"}, {ATSPI_ROLE_CHECK_MENU_ITEM, "menuitem"}, {ATSPI_ROLE_LIST, "list"},
      {ATSPI_ROLE_PAGE_TAB_LIST, "tab"},  {ATSPI_ROLE_PAGE_TAB, "tabitem"},     {ATSPI_ROLE_FRAME, "window"},
      {ATSPI_ROLE_DIALOG, "window"},      {ATSPI_ROLE_PANEL, "pane"},           {ATSPI_ROLE_MENU_BAR, "menubar"},
      {ATSPI_ROLE_COMBO_BOX, "combobox"}, {ATSPI_ROLE_AUTOCOMPLETE, "custom"},
  };
  for (const auto& c : kCases) {
    auto type = control_type_of_role(c.role);
    ASSERT_TRUE(type) << c.want;
    EXPECT_EQ(desktop::role_of(*type), c.want);
  }
  // Layout-only, invalid and unknown roles give no control type at all rather than custom.
  for (auto layout : {ATSPI_ROLE_FILLER, ATSPI_ROLE_REDUNDANT_OBJECT, ATSPI_ROLE_INVALID, ATSPI_ROLE_UNKNOWN})
    EXPECT_EQ(control_type_of_role(layout), std::nullopt) << layout;
}

}  // namespace
}  // namespace mvd::platform::linux_desktop

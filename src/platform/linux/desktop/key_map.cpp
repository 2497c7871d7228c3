/*
 * Translates between Windows virtual-key codes and X keysyms, and from characters to keysyms.
 * Letters, digits and F1 to F24 map by offset within contiguous ranges. Other keys are looked up
 * by a linear search of kKeys, in either direction.
 */
#include "platform/linux/desktop/key_map.h"

#include <X11/keysym.h>

#include <array>

namespace mvd::platform::linux_desktop {

namespace {

struct VkKey {
  std::uint16_t vk;
  std::uint32_t keysym;
};

// Keys other than letters, digits and function keys, on a US layout.
constexpr std::array<VkKey, 36> kKeys{{
    {0x08, XK_BackSpace}, {0x09, XK_Tab},        {0x0D, XK_Return},      {0x10, XK_Shift_L},
    {0x11, XK_Control_L}, {0x12, XK_Alt_L},      {0x13, XK_Pause},       {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},    {0x20, XK_space},      {0x21, XK_Prior},       {0x22, XK_Next},
    {0x23, XK_End},       {0x24, XK_Home},       {0x25, XK_Left},        {0x26, XK_Up},
    {0x27, XK_Right},     {0x28, XK_Down},       {0x2C, XK_Print},       {0x2D, XK_Insert},
    {0x2E, XK_Delete},    {0x5B, XK_Super_L},    {0x5D, XK_Menu},        {0xBA, XK_semicolon},
    {0xBB, XK_equal},     {0xBC, XK_comma},      {0xBD, XK_minus},       {0xBE, XK_period},
    {0xBF, XK_slash},     {0xC0, XK_grave},      {0xDB, XK_bracketleft}, {0xDC, XK_backslash},
    {0xDD, XK_bracketright}, {0xDE, XK_apostrophe}, {0x90, XK_Num_Lock}, {0x91, XK_Scroll_Lock},
}};

constexpr std::uint16_t kF1 = 0x70;
constexpr std::uint16_t kF24 = 0x87;

}  // namespace

std::optional<std::uint32_t> keysym_of_vk(std::uint16_t vk) {
  // Letters map to lowercase keysyms: 'C' (0x43) gives XK_a + 2, which is XK_c.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  // F5 is 0x74, giving XK_F1 + 4, which is XK_F5.
  if (vk >= kF1 && vk <= kF24) return XK_F1 + (vk - kF1);
  for (const auto& k : kKeys)
    if (k.vk == vk) return k.keysym;
  return std::nullopt;
}

std::optional<std::uint16_t> vk_of_keysym(std::uint32_t keysym) {
  // Only lowercase letter keysyms are recognised here; XK_c gives 'A' + 2, which is 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint16_t>('A' + (keysym - XK_a));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint16_t>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint16_t>(kF1 + (keysym - XK_F1));
  for (const auto& k : kKeys)
    if (k.keysym == keysym) return k.vk;
  return std::nullopt;
}

std::uint32_t keysym_of_char(char32_t c) {
  // Printable ASCII and Latin-1 characters have keysyms equal to their code points, so U+00E9
  // gives 0xE9.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
  // Every other character, control characters included, uses the Unicode keysym form: U+20AC gives
  // 0x010020AC.
  return 0x01000000u | static_cast<std::uint32_t>(c);
}

}  // namespace mvd::platform::linux_desktop

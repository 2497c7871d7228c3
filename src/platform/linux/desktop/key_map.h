#pragma once
// Virtual-key codes, the worker's portable key vocabulary, and X keysyms: one table both
// ways, and the keysym of a Unicode character.

#include <cstdint>
#include <optional>

namespace mvd::platform::linux_desktop {

// The keysym a virtual key presses (letters give the lower-case keysym); nothing for a
// virtual key without one.
std::optional<std::uint32_t> keysym_of_vk(std::uint16_t vk);
// The virtual key of an unshifted keysym; nothing when none has it.
std::optional<std::uint16_t> vk_of_keysym(std::uint32_t keysym);
// Latin-1 characters are their own keysyms; every other code point has the Unicode form.
std::uint32_t keysym_of_char(char32_t c);

}  // namespace mvd::platform::linux_desktop

#pragma once
// Key combinations of the press verb on a page ("Control+a", "Enter", "F5"): one key
// plus a mask of held modifiers, which the page sends as a key-down and a key-up event.
// Desktop surfaces pass the combination to the worker unchanged and never come here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace mvd::journey {

// One key; the field names are those of the DevTools key event parameters they feed.
struct KeyDef {
  std::string key;
  std::string code;  // empty for characters that are neither ASCII letters nor digits
  std::optional<std::string> text;
  std::uint32_t windows_virtual_key_code = 0;
  friend bool operator==(const KeyDef&, const KeyDef&) = default;
};

// DevTools modifier bits.
inline constexpr std::uint32_t kModifierAlt = 1;
inline constexpr std::uint32_t kModifierControl = 2;
inline constexpr std::uint32_t kModifierMeta = 4;
inline constexpr std::uint32_t kModifierShift = 8;

struct KeyCombo {
  KeyDef key;
  std::uint32_t modifiers = 0;
  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// The key and modifier mask of a combination, or nullopt when it is refused.
std::optional<KeyCombo> parse_key_combo(std::string_view combination);

}  // namespace mvd::journey

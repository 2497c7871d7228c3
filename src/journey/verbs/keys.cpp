/*
 * Parses key combinations such as "Ctrl+Shift+A" into a KeyCombo. Every part before the last must
 * name a modifier, and their bits are ORed together; the last part must name a key. A key is
 * looked up first in the named-key table, then as F1 to F12, then as any single UTF-8 character,
 * giving its key value, code, optional text and windows_virtual_key_code.
 */
#include "journey/verbs/keys.h"

#include <array>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::journey {

namespace {

struct NamedKey {
  std::string_view name;
  std::string_view key;
  std::string_view code;
  std::uint32_t vk;
  std::optional<std::string_view> text;
};

// Names match case-sensitively, so "enter" is not found here and then fails as more than one
// character. "Space" and " " both give the key " " with code "Space".
constexpr std::array<NamedKey, 19> kNamedKeys{{
    {"Enter", "Enter", "Enter", 13, "\r"},
    {"Tab", "Tab", "Tab", 9, std::nullopt},
    {"Escape", "Escape", "Escape", 27, std::nullopt},
    {"Backspace", "Backspace", "Backspace", 8, std::nullopt},
    {"Delete", "Delete", "Delete", 46, std::nullopt},
    {"ArrowLeft", "ArrowLeft", "ArrowLeft", 37, std::nullopt},
    {"ArrowUp", "ArrowUp", "ArrowUp", 38, std::nullopt},
    {"ArrowRight", "ArrowRight", "ArrowRight", 39, std::nullopt},
    {"ArrowDown", "ArrowDown", "ArrowDown", 40, std::nullopt},
    {"Home", "Home", "Home", 36, std::nullopt},
    {"End", "End", "End", 35, std::nullopt},
    {"PageUp", "PageUp", "PageUp", 33, std::nullopt},
    {"PageDown", "PageDown", "PageDown", 34, std::nullopt},
    {"Space", " ", "Space", 32, " "},
    {" ", " ", "Space", 32, " "},
    {"Shift", "Shift", "ShiftLeft", 16, std::nullopt},
    {"Control", "Control", "ControlLeft", 17, std::nullopt},
    {"Alt", "Alt", "AltLeft", 18, std::nullopt},
    {"Meta", "Meta", "MetaLeft", 91, std::nullopt},
}};

// Matching ignores ASCII case, so "CTRL", "Cmd" and "Option" are all accepted.
std::optional<std::uint32_t> modifier_bit(std::string_view word) {
  const std::string lower = base::ascii_lower(word);
  if (lower == "alt" || lower == "option") return kModifierAlt;
  if (lower == "ctrl" || lower == "control") return kModifierControl;
  if (lower == "meta" || lower == "cmd" || lower == "command") return kModifierMeta;
  if (lower == "shift") return kModifierShift;
  return std::nullopt;
}

std::optional<KeyDef> function_key(std::string_view part) {
  if (part.size() < 2 || part[0] != 'F') return std::nullopt;
  unsigned value = 0;
  for (char c : part.substr(1)) {
    if (!base::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // "F13" is rejected as soon as the value passes 12; "F0" gets through the loop and fails the
    // test below.
    if (value > 12) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  if (value < 1) return std::nullopt;
  // F5 gives key and code "F5", no text, and windows_virtual_key_code 111 + 5 = 116.
  return KeyDef{std::string(part), std::string(part), std::nullopt, 111 + value};
}

std::optional<KeyDef> single_character(std::string_view part) {
  std::size_t pos = 0;
  base::decode_utf8_at(part, pos);
  // The single decode has to consume the whole part, so exactly one valid code point is accepted.
  // key_of has already ruled out an empty part, so part[0] exists.
  if (pos != part.size() || !base::is_valid_utf8(part)) return std::nullopt;
  KeyDef def{std::string(part), "", std::string(part), 0};
  const char c = part[0];
  // "a" gives code "KeyA" and 65, and "7" gives "Digit7" and 55. Any other character keeps an
  // empty code and 0, with itself as text.
  if (part.size() == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    def.code = std::string("Key") + upper;
    def.windows_virtual_key_code = static_cast<std::uint32_t>(upper);
  } else if (part.size() == 1 && base::is_ascii_digit(c)) {
    def.code = std::string("Digit") + c;
    def.windows_virtual_key_code = static_cast<std::uint32_t>(c);
  }
  return def;
}

std::optional<KeyDef> key_of(std::string_view part) {
  for (const auto& named : kNamedKeys) {
    if (named.name != part) continue;
    KeyDef def{std::string(named.key), std::string(named.code), std::nullopt, named.vk};
    if (named.text) def.text = std::string(*named.text);
    return def;
  }
  if (part.empty()) return std::nullopt;
  if (auto def = function_key(part)) return def;
  return single_character(part);
}

}  // namespace

std::optional<KeyCombo> parse_key_combo(std::string_view combination) {
  std::vector<std::string_view> parts;
  // A lone "+" is the plus key itself. "Ctrl++" splits into "Ctrl", "" and "" and fails, because
  // "" is not a modifier.
  if (combination == "+") {
    parts.push_back(combination);
  } else {
    std::size_t start = 0;
    for (;;) {
      const auto plus = combination.find('+', start);
      if (plus == std::string_view::npos) {
        parts.push_back(combination.substr(start));
        break;
      }
      parts.push_back(combination.substr(start, plus - start));
      start = plus + 1;
    }
  }
  KeyCombo combo;
  // For "Shift+Tab", Shift sets kModifierShift and Tab becomes the key, with
  // windows_virtual_key_code 9.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto bit = modifier_bit(parts[i]);
    if (!bit) return std::nullopt;
    combo.modifiers |= *bit;
  }
  // The split always yields at least one part, so back() is always valid; an empty combination
  // fails in key_of.
  auto key = key_of(parts.back());
  if (!key) return std::nullopt;
  combo.key = std::move(*key);
  return combo;
}

}  // namespace mvd::journey

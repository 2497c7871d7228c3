#pragma once
// UUIDs: the time-ordered version 7 that identifies runs, in the 36-character lower-case
// hyphenated form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mvd::base {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh version 7 UUID: Unix milliseconds in the first 48 bits, then random bits.
  // Within the process every new value is greater than the one before, even when the
  // clock stands still or steps back.
  static Uuid v7();

  // 8-4-4-4-12 lower-case hexadecimal digits.
  std::string to_string() const;

  // Reads the text forms peers send: hyphenated 8-4-4-4-12, 32 digits without hyphens,
  // the hyphenated form between braces, or "urn:uuid:" and the hyphenated form;
  // hexadecimal digits in either case.
  static std::optional<Uuid> parse(std::string_view text);

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace mvd::base

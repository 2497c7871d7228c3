#pragma once
// Duration texts such as 90s, 1h30m or 500ms: number-and-unit parts written together and
// summed, or a lone 0. Callers apply their own bounds to the result.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace mvd::core {

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 to 999,999,999

  std::chrono::nanoseconds to_chrono() const {
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
  }
  friend bool operator==(const Duration&, const Duration&) = default;
};

// The longest duration a text may give: 100 years of 365 days.
inline constexpr std::uint64_t kMaxDurationSeconds = 3'153'600'000;

// The duration of a text, or a message naming the text in quoted form ("empty duration",
// "missing unit in …", "invalid duration …", "invalid number in …",
// "unknown unit … in …", "duration … exceeds 100 years").
base::Result<Duration> parse_duration(std::string_view text);

// A non-negative, finite number of seconds as a duration: whole seconds, and the fraction
// rounded to the nearest nanosecond from the double's exact value, a tie going to even.
Duration duration_from_seconds(double seconds);

}  // namespace mvd::core

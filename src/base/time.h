#pragma once
// RFC 3339 UTC time texts: year-month-dayThh:mm:ss, an optional fraction, then Z.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mvd::base {

using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The fraction is left out when the sub-second part is zero, else written with 3, 6 or
// 9 digits, the fewest that show the nanoseconds exactly.
std::string format_rfc3339(UtcTime time);

// The same with a fixed number of fraction digits: 0, 3, 6 or 9 (others are rounded up
// to the next of these); digits beyond the chosen precision are cut off.
std::string format_rfc3339(UtcTime time, int fraction_digits);

// Reads the UTC form written above: a fraction of 1 to 9 digits, and Z.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace mvd::base

namespace mvd::base {

using MonoTime = std::chrono::steady_clock::time_point;

// `start + span` that stops at the clock's last instant instead of overflowing, so a
// huge time-out or wait means "never" rather than a time in the past.
MonoTime saturating_add(MonoTime start, std::chrono::nanoseconds span);

// Whole milliseconds of a span: seconds times 1000 plus nanoseconds / 1e6, the rest
// dropped; a negative span counts as 0.
std::uint64_t whole_millis(std::chrono::nanoseconds span);

}  // namespace mvd::base

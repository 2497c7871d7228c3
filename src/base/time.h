#pragma once
// RFC 3339 UTC time texts: year-month-dayThh:mm:ss, an optional fraction, then Z.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mvd::base {

using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The fraction is left out when the sub-second part is zero, else written with 3, 6 or
// 9 digits, the fewest that show the nanoseconds exactly.
std::string format_rfc3339(UtcTime time);

// The same with a fixed number of fraction digits: 0, 3, 6 or 9 (others are rounded up
// to the next of these); digits beyond the chosen precision are cut off.
std::string format_rfc3339(UtcTime time, int fraction_digits);

// Reads the UTC form written above: a fraction of 1 to 9 digits, and Z. Fails with
// kNotRfc3339 for any other text, and with kOutsideUtcTimeRange for a time that
// nanoseconds since 1970 in 64 bits cannot hold (before 1677-09-21T00:12:43.145224192Z
// or after 2262-04-11T23:47:16.854775807Z), rather than wrapping round to another time.
Result<UtcTime> parse_rfc3339(std::string_view text);

inline constexpr std::string_view kNotRfc3339 = "not an RFC 3339 UTC time";
inline constexpr std::string_view kOutsideUtcTimeRange =
    "outside the times this program can hold (1677-09-21T00:12:43.145224192Z to "
    "2262-04-11T23:47:16.854775807Z)";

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

#pragma once
// How long the runner waits before it asks the listener again after a failure: the
// listener's Retry-After when its answer carried one, else an exponential back-off with
// the caller's cap and up to a second of jitter.

#include <chrono>
#include <cstdint>
#include <optional>

namespace mvd::runner {

// The caps of the three repeating listener calls.
inline constexpr std::uint64_t enrollment_backoff_cap_s = 300;
inline constexpr std::uint64_t checkin_backoff_cap_s = 60;
inline constexpr std::uint64_t results_backoff_cap_s = 60;

// 2^min(failures, 10) seconds, at most `cap_s`, plus the sub-second part of `now` in whole
// milliseconds (0 when `now` lies before the epoch).
std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s,
                                        std::chrono::system_clock::time_point now);
std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s);

// The wait after a failed request, in the timer's own unit so that nothing converts it
// again on the way: exactly the Retry-After seconds of a status answer that carried them,
// held at about a century (any larger number means the same), else the back-off.
std::chrono::nanoseconds retry_wait(std::optional<std::uint64_t> retry_after_s, std::uint32_t failures,
                                     std::uint64_t cap_s);

}  // namespace mvd::runner

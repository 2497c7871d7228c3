/*
 * Turns a failure count and an optional Retry-After into a wait. The three-argument backoff_delay
 * does the arithmetic on a given time, and the two-argument one feeds it the system clock.
 * retry_wait prefers the listener's seconds, held at kLongestRetryWait, over the back-off.
 */
#include "runner/retry.h"

#include <algorithm>

#include "listener/client_error.h"

namespace mvd::runner {

std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s,
                                        std::chrono::system_clock::time_point now) {
  const std::uint32_t exponent = std::min<std::uint32_t>(failures, 10);
  // Example: failures 3 gives 8 s, and failures 7 gives 128 s, cut to 60 by a 60 s cap; any count
  // above 10 stays at 1024 s before the cap.
  const std::uint64_t seconds = std::min<std::uint64_t>(std::uint64_t{1} << exponent, cap_s);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  // The jitter is the millisecond within the current second, so two callers asking in the same
  // millisecond get the same delay.
  const std::int64_t jitter = since_epoch.count() < 0 ? 0 : since_epoch.count() % 1000;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds)) + std::chrono::milliseconds(jitter);
}

std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s) {
  return backoff_delay(failures, cap_s, std::chrono::system_clock::now());
}

std::chrono::nanoseconds retry_wait(std::optional<std::uint64_t> retry_after_s, std::uint32_t failures,
                                    std::uint64_t cap_s) {
  if (retry_after_s) {
    // A listener may send any number up to 2^64-1; held at a century, the seconds still
    // fit the timer's nanoseconds, so the wait saturates instead of wrapping negative.
    static_assert(listener::kLongestRetryWait < std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::nanoseconds::max()));
    const auto longest = static_cast<std::uint64_t>(listener::kLongestRetryWait.count());
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(*retry_after_s, longest)));
  }
  return backoff_delay(failures, cap_s);
}

}  // namespace mvd::runner

#include "agent/retry.h"

#include <algorithm>
#include <limits>

namespace mvd::agent {

namespace {
// Whole seconds beyond this would overflow the millisecond count; no wait is that long.
constexpr std::uint64_t longest_wait_s = std::numeric_limits<std::int64_t>::max() / 1000;
}  // namespace

std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s,
                                        std::chrono::system_clock::time_point now) {
  const std::uint32_t exponent = std::min<std::uint32_t>(failures, 10);
  const std::uint64_t seconds = std::min<std::uint64_t>(std::uint64_t{1} << exponent, cap_s);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::int64_t jitter = since_epoch.count() < 0 ? 0 : since_epoch.count() % 1000;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds)) + std::chrono::milliseconds(jitter);
}

std::chrono::milliseconds backoff_delay(std::uint32_t failures, std::uint64_t cap_s) {
  return backoff_delay(failures, cap_s, std::chrono::system_clock::now());
}

std::chrono::milliseconds retry_wait(std::optional<std::uint64_t> retry_after_s, std::uint32_t failures,
                                     std::uint64_t cap_s) {
  if (retry_after_s) {
    // A listener may send any number; the wait saturates instead of wrapping around.
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(*retry_after_s, longest_wait_s)));
  }
  return backoff_delay(failures, cap_s);
}

}  // namespace mvd::agent

/*
 * Derives a fixed phase for a journey from two strings hashed with SHA-256, and the delay to the
 * next wall-clock instant on that phase. Both functions snap the interval through grid_ms, so a
 * phase from start_offset always lies within the period next_tick_delay uses.
 */
#include "runner/schedule.h"

#include <cstdint>
#include <string>

#include "base/sha256.h"

namespace mvd::runner {

namespace {
std::uint64_t grid_ms(std::chrono::nanoseconds interval) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
  // Intervals under a second, zero included, become a 1000 ms grid, so neither caller ever divides
  // by zero.
  return ms < 1000 ? 1000 : static_cast<std::uint64_t>(ms);
}
}  // namespace

std::chrono::milliseconds start_offset(std::string_view first, std::string_view second,
                                       std::chrono::nanoseconds interval) {
  std::string bytes;
  bytes.reserve(first.size() + 1 + second.size());
  bytes.append(first);
  // The zero byte keeps ("ab", "c") and ("a", "bc") from hashing alike.
  bytes.push_back('\0');
  bytes.append(second);
  const auto digest = base::sha256(bytes);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | digest[i];
  return std::chrono::milliseconds(static_cast<std::int64_t>(value % grid_ms(interval)));
}

std::chrono::milliseconds next_tick_delay(std::chrono::milliseconds phase, std::chrono::nanoseconds interval,
                                          std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::uint64_t now_ms = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  const std::uint64_t period = grid_ms(interval);
  const std::uint64_t p = static_cast<std::uint64_t>(phase.count() < 0 ? 0 : phase.count()) % period;
  // Example: period 60000, phase 15000, now 130000 gives 15000 + 60000 × 2 = 135000, a 5000 ms
  // delay; now exactly 135000 gives 195000, so the delay is never zero.
  const std::uint64_t next = now_ms >= p ? p + period * ((now_ms - p) / period + 1) : p;
  return std::chrono::milliseconds(static_cast<std::int64_t>(next - now_ms));
}

}  // namespace mvd::runner

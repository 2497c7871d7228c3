#pragma once
// The wall-clock grid of a journey's schedule: a phase that stays the same for a journey
// on one runner but differs between journeys and runners, and the time to the next
// instant of the grid.

#include <chrono>
#include <string_view>

namespace mvd::runner {

// The phase of a grid: the first 8 bytes of SHA-256(first, 0x00, second) read big-endian,
// modulo the interval in whole milliseconds (at least 1000).
std::chrono::milliseconds start_offset(std::string_view first, std::string_view second,
                                       std::chrono::nanoseconds interval);

// Time from `now` to the next instant that equals the phase modulo the interval, counted
// from the Unix epoch; always strictly after `now`.
std::chrono::milliseconds next_tick_delay(std::chrono::milliseconds phase, std::chrono::nanoseconds interval,
                                          std::chrono::system_clock::time_point now);

}  // namespace mvd::runner

#include "runner/schedule.h"

#include <gtest/gtest.h>

#include "base/async/clock.h"

namespace mvd::runner {
namespace {

using namespace std::chrono;

system_clock::time_point schedule_at_ms(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(StartOffset, PhaseOfTheDigestModuloTheInterval) {
  struct Case { const char* first; const char* second; nanoseconds interval; std::int64_t phase_ms; };
  const Case cases[] = {
      {"login", "abc", minutes(5), 120'504},
      {"login", "abc", seconds(60), 504},
      {"login", "abc", milliseconds(500), 504},  // under a second counts as 1000 ms
      {"login", "abc", nanoseconds(0), 504},
      {"login", "abc", nanoseconds(300'000'999'999), 120'504},  // sub-millisecond part dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_offset(c.first, c.second, c.interval), milliseconds(c.phase_ms)) << c.first;
  }
}

TEST(StartOffset, TextsAreSeparatedByAZeroByte) {
  // "ab"+"c" and "a"+"bc" must not land on the same bytes.
  EXPECT_NE(start_offset("ab", "c", hours(1000)), start_offset("a", "bc", hours(1000)));
  EXPECT_LT(start_offset("x", "usage", seconds(7)), milliseconds(7000));
}

TEST(NextTickDelay, NextInstantOnTheGrid) {
  struct Case { std::int64_t phase; nanoseconds interval; std::int64_t now; std::int64_t delay; };
  const Case cases[] = {
      {120'504, minutes(5), 1'700'000'000'000, 220'504},
      {120'504, minutes(5), 1'700'000'220'504, 300'000},  // exactly on a tick: a whole interval
      {120'504, minutes(5), 1'700'000'220'503, 1},
      {120'504, minutes(5), 1'700'000'220'505, 299'999},
      {504, milliseconds(300), 10'000, 504},    // under a second counts as 1000 ms
      {120'504, minutes(5), 0, 120'504},        // before the first phase instant
      {120'504, minutes(5), -5'000, 120'504},   // a clock before the epoch reads as 0
      {1500, seconds(1), 2'000, 500},           // a phase beyond the interval is taken modulo it
      {0, seconds(10), 20'000, 10'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_tick_delay(milliseconds(c.phase), c.interval, schedule_at_ms(c.now)), milliseconds(c.delay))
        << "phase " << c.phase << " now " << c.now;
  }
}

TEST(NextTickDelay, LiveClockStaysWithinOneInterval) {
  const auto delay = next_tick_delay(milliseconds(250), seconds(2), base::real_time().utc_now());
  EXPECT_GT(delay, milliseconds(0));
  EXPECT_LE(delay, milliseconds(2000));
}

}  // namespace
}  // namespace mvd::runner

/*
 * Tests the retry timing. backoff_delay doubles one second per failure up to the cap, adds the
 * wall clock's sub-second milliseconds as jitter, and stops doubling at 1024 s. retry_wait uses a
 * given Retry-After exactly, saturating at the longest representable wait, and otherwise falls
 * back to backoff.
 */
#include <gtest/gtest.h>

#include "base/time.h"
#include "listener/client_error.h"
#include "runner/retry.h"

namespace mvd::runner {
namespace {

using namespace std::chrono;

// Builds an instant from milliseconds since the epoch, so its millisecond part is the expected
// jitter.
system_clock::time_point at_ms(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

// The delay is min(2^failures, cap, 1024) s plus 123 ms. For example, 10 failures with cap 5000
// gives 1024 s, and a huge failure count does not overflow. Cap 0 leaves only the 123 ms jitter.
TEST(BackoffDelay, DoublesUpToTheCapPlusTheClocksMillisecond) {
  struct Case { std::uint32_t failures; std::uint64_t cap; std::int64_t seconds; };
  const Case cases[] = {
      {0, 60, 1},     {1, 60, 2},     {2, 60, 4},      {3, 60, 8},      {5, 60, 32},   {6, 60, 60},
      {100, 60, 60},  {8, 300, 256},  {9, 300, 300},   {10, 5000, 1024}, {11, 5000, 1024},
      {4294967295u, 5000, 1024},     {3, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backoff_delay(c.failures, c.cap, at_ms(1'700'000'000'123)), seconds(c.seconds) + milliseconds(123))
        << c.failures << " failures, cap " << c.cap;
  }
}

TEST(BackoffDelay, JitterIsTheWallClocksSubSecondPart) {
  EXPECT_EQ(backoff_delay(1, 60, at_ms(999)), milliseconds(2999));
  EXPECT_EQ(backoff_delay(1, 60, at_ms(5000)), seconds(2));
  // 1,500,999 µs gives 500 ms of jitter: the microseconds below the millisecond are dropped.
  EXPECT_EQ(backoff_delay(1, 60, system_clock::time_point(microseconds(1'500'999))), milliseconds(2500));
  // A clock before the epoch gives no jitter.
  EXPECT_EQ(backoff_delay(1, 60, at_ms(-1500)), seconds(2));
  const auto live = backoff_delay(1, 60);
  EXPECT_GE(live, seconds(2));
  EXPECT_LT(live, seconds(3));
}

TEST(RetryWait, RetryAfterWinsExactlyElseBackoff) {
  EXPECT_EQ(retry_wait(30, 1, 60), seconds(30));
  EXPECT_EQ(retry_wait(30, 50, 60), seconds(30));
  // The cap of 60 applies only to backoff.
  EXPECT_EQ(retry_wait(120, 6, 60), seconds(120));  // no cap on Retry-After
  // A Retry-After of 0 means no wait at all, with no jitter added.
  EXPECT_EQ(retry_wait(0, 9, 60), seconds(0));
  const auto backoff = retry_wait(std::nullopt, 3, 60);
  EXPECT_GE(backoff, seconds(8));
  EXPECT_LT(backoff, seconds(9));
}

TEST(RetryWait, ExtremeRetryAfterSaturatesAtTheLongestWait) {
  // The values around the old overflow points: seconds that overflowed a count of
  // nanoseconds (9223372037) or of milliseconds, and the header's largest number.
  const std::uint64_t cases[] = {9'223'372'036ull, 9'223'372'037ull, 9'223'372'036'854'775ull,
                                 9'223'372'036'854'775'807ull, std::numeric_limits<std::uint64_t>::max()};
  // Every case saturates to more than 50 years, never above kLongestRetryWait, and stays
  // representable when added to steady_clock::now().
  for (const auto s : cases) {
    const nanoseconds wait = retry_wait(s, 1, 60);
    EXPECT_GT(wait, hours(24 * 365 * 50)) << s;
    EXPECT_LE(wait, duration_cast<nanoseconds>(listener::kLongestRetryWait)) << s;
    // The timer's deadline stays in the future.
    EXPECT_GT(base::saturating_add(steady_clock::now(), wait), steady_clock::now() + hours(24 * 365 * 50)) << s;
  }
  EXPECT_EQ(retry_wait(std::numeric_limits<std::uint64_t>::max(), 1, 60), listener::kLongestRetryWait);
}

TEST(RetryWait, BackoffWithoutRetryAfter) {
  const auto backoff = retry_wait(std::nullopt, 3, 60);
  EXPECT_GE(backoff, seconds(8));
  EXPECT_LT(backoff, seconds(9));
}

}  // namespace
}  // namespace mvd::runner

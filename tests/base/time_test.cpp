#include "base/time.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

using namespace std::chrono;

UtcTime at(sys_days day, nanoseconds in_day) { return UtcTime(day) + in_day; }

TEST(Rfc3339, FewestFractionDigitsThatShowTheTimeExactly) {
  struct Case { UtcTime time; const char* want; };
  const sys_days d = 2026y / December / 14;
  const Case cases[] = {
      {at(d, 0ns), "2026-12-14T00:00:00Z"},
      {at(d, 13h + 5min + 9s), "2026-12-14T13:05:09Z"},
      {at(d, 1s + 120ms), "2026-12-14T00:00:01.120Z"},
      {at(d, 1s + 123456us), "2026-12-14T00:00:01.123456Z"},
      {at(d, 1s + 123456700ns), "2026-12-14T00:00:01.123456700Z"},
      {at(d, 1ns), "2026-12-14T00:00:00.000000001Z"},
      {at(sys_days(1969y / December / 31), 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59.500Z"},
      {at(sys_days(2024y / February / 29), 23h + 59min + 59s + 999999999ns), "2024-02-29T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.time), c.want);
}

TEST(Rfc3339, FixedDigitsCutAndPad) {
  const UtcTime t = at(sys_days(2026y / January / 2), 3h + 4min + 5s + 123456789ns);
  EXPECT_EQ(format_rfc3339(t, 0), "2026-01-02T03:04:05Z");
  EXPECT_EQ(format_rfc3339(t, 3), "2026-01-02T03:04:05.123Z");
  EXPECT_EQ(format_rfc3339(t, 6), "2026-01-02T03:04:05.123456Z");
  EXPECT_EQ(format_rfc3339(t, 9), "2026-01-02T03:04:05.123456789Z");
  EXPECT_EQ(format_rfc3339(at(sys_days(2026y / January / 2), 0ns), 3), "2026-01-02T00:00:00.000Z");
}

}  // namespace
}  // namespace mvd::base

namespace mvd::base {
namespace {

using namespace std::chrono;

TEST(MonoTime, AddingSaturatesInsteadOfOverflowing) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(saturating_add(now, std::chrono::nanoseconds::max()), MonoTime::max());
  EXPECT_EQ(saturating_add(MonoTime::max(), 1ns), MonoTime::max());
  EXPECT_EQ(saturating_add(now, 5ms), now + 5ms);
}

TEST(MonoTime, WholeMillisDropTheRemainder) {
  EXPECT_EQ(whole_millis(1999999ns), 1u);
  EXPECT_EQ(whole_millis(2s + 5ms + 999us), 2005u);
  EXPECT_EQ(whole_millis(-5ms), 0u);
}

}  // namespace
}  // namespace mvd::base

namespace mvd::base {
namespace {

TEST(Rfc3339, ReadsWhatItWrites) {
  using namespace std::chrono;
  for (const char* text : {"2026-12-14T00:00:01.120Z", "1969-12-31T23:59:59.5Z", "2024-02-29T23:59:59.999999999Z",
                           "2026-01-02T03:04:05Z"}) {
    auto t = parse_rfc3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(format_rfc3339(*t), std::string(text) == "1969-12-31T23:59:59.5Z" ? "1969-12-31T23:59:59.500Z" : text);
  }
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-14T00:00:00", "2026-12-14T00:00:00.Z",
                          "2026-12-14T00:00:00.1234567890Z", "2026-12-14 00:00:00Z", "2026-12-14T24:00:00Z"}) {
    auto t = parse_rfc3339(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error().message, kNotRfc3339) << bad;
  }
}

// Nanoseconds since 1970 in 64 bits reach from 1677 to 2262; a year outside that must be
// refused, not wrapped round to another time.
TEST(Rfc3339, TimesOutsideTheHeldRangeAreRefusedNotWrapped) {
  struct Case { const char* text; bool held; };
  constexpr Case kCases[] = {
      {"1677-09-21T00:12:43.145224192Z", true},  // the earliest
      {"2262-04-11T23:47:16.854775807Z", true},  // the latest
      {"1677-09-21T00:12:43.145224191Z", false},
      {"2262-04-11T23:47:16.854775808Z", false},
      {"1677-09-21T00:12:43Z", false},
      {"2262-04-12T00:00:00Z", false},
      {"4201-11-30T00:00:00Z", false},
      {"0001-01-01T00:00:00Z", false},
      {"0000-01-01T00:00:00Z", false},
      {"9999-12-31T23:59:59.999999999Z", false},
  };
  for (const auto& c : kCases) {
    auto t = parse_rfc3339(c.text);
    if (c.held) {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(format_rfc3339(*t), c.text);
    } else {
      ASSERT_FALSE(t) << c.text << " read as " << format_rfc3339(*t);
      EXPECT_EQ(t.error().message, kOutsideUtcTimeRange) << c.text;
    }
  }
  EXPECT_EQ(format_rfc3339(UtcTime::min()), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(format_rfc3339(UtcTime::max()), "2262-04-11T23:47:16.854775807Z");
}

// Cutting fraction digits rounds down, which for the earliest times would write a second
// the reader refuses; every written time must read back, so those are cut upward.
TEST(Rfc3339, EveryDigitCountAtBothEdgesReadsBack) {
  struct Case { UtcTime time; int digits; const char* want; };
  const Case cases[] = {
      {UtcTime::min(), 0, "1677-09-21T00:12:44Z"},
      {UtcTime::min(), 3, "1677-09-21T00:12:43.146Z"},
      {UtcTime::min(), 6, "1677-09-21T00:12:43.145225Z"},
      {UtcTime::min(), 9, "1677-09-21T00:12:43.145224192Z"},
      {UtcTime::min() + std::chrono::nanoseconds(854775808), 0, "1677-09-21T00:12:44Z"},
      {UtcTime::max(), 0, "2262-04-11T23:47:16Z"},
      {UtcTime::max(), 3, "2262-04-11T23:47:16.854Z"},
      {UtcTime::max(), 6, "2262-04-11T23:47:16.854775Z"},
      {UtcTime::max(), 9, "2262-04-11T23:47:16.854775807Z"},
  };
  for (const auto& c : cases) {
    const std::string text = format_rfc3339(c.time, c.digits);
    EXPECT_EQ(text, c.want) << c.digits;
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(format_rfc3339(*back, c.digits), text);
  }
}

}  // namespace
}  // namespace mvd::base

#include "core/duration.h"

#include <gtest/gtest.h>

#include <string>

namespace mvd::core {
namespace {

// "{seconds}s {nanos}ns" for a duration, else the exact message.
std::string describe(const base::Result<Duration>& r) {
  if (!r) return r.error().message;
  return std::to_string(r->seconds) + "s " + std::to_string(r->nanos) + "ns";
}

struct Case {
  std::string input;
  std::string want;
};

const Case kCases[] = {
    // Empty and zero.
    {"", "empty duration"},
    {"   ", "empty duration"},
    {"\t\t", "empty duration"},
    {" 5m ", "300s 0ns"},
    {"\xC2\xA0" "5m\xE3\x80\x80", "300s 0ns"},
    {"0", "0s 0ns"},
    {"  0 ", "0s 0ns"},
    {"0s", "0s 0ns"},
    {"00", R"(missing unit in "00")"},
    {"0.0", R"(missing unit in "0.0")"},
    // Missing units and malformed parts.
    {"5", R"(missing unit in "5")"},
    {"1m30", R"(missing unit in "1m30")"},
    {".", R"(missing unit in ".")"},
    {"h", R"(invalid duration "h")"},
    {"-5s", R"(invalid duration "-5s")"},
    {"+5s", R"(invalid duration "+5s")"},
    {"1.2.3s", R"(invalid number in "1.2.3s")"},
    {".s", R"(invalid number in ".s")"},
    {"5s1.2.3", R"(missing unit in "5s1.2.3")"},
    // Sums of parts.
    {"1h30m", "5400s 0ns"},
    {"90m", "5400s 0ns"},
    {"1.5h", "5400s 0ns"},
    {"5400s", "5400s 0ns"},
    {"1d", "86400s 0ns"},
    {"30s1m", "90s 0ns"},
    {"1m30s", "90s 0ns"},
    {"1s1s", "2s 0ns"},
    {"5.s", "5s 0ns"},
    {".5s", "0s 500000000ns"},
    {"500ms", "0s 500000000ns"},
    {"1.1s", "1s 100000000ns"},
    {"250us", "0s 250000ns"},
    {"5\xC2\xB5s", "0s 5000ns"},
    // Nanoseconds rounded from the exact value, ties to even.
    {"1ns", "0s 1ns"},
    {"0.6ns", "0s 1ns"},
    {"0.4ns", "0s 0ns"},
    {"0.0009765625s", "0s 976562ns"},   // 1/1024 s is exactly 976562.5 ns
    {"0.0029296875s", "0s 2929688ns"},  // 3/1024 s is exactly 2929687.5 ns
    {"0.9999999999s", "1s 0ns"},
    {"0." + std::string(400, '0') + "1s", "0s 0ns"},
    // Units.
    {"5\xCE\xBCs", "unknown unit \"\xCE\xBCs\" in \"5\xCE\xBCs\""},  // Greek mu is not the micro sign
    {"1 h", R"(unknown unit " h" in "1 h")"},
    {"1h 30m", R"(unknown unit "h " in "1h 30m")"},
    {"5M", R"(unknown unit "M" in "5M")"},
    {"1e3s", R"(unknown unit "e" in "1e3s")"},
    {"5mins", R"(unknown unit "mins" in "5mins")"},
    {"5S", R"(unknown unit "S" in "5S")"},
    {"5\"", R"(unknown unit "\"" in "5\"")"},
    {"5\n", R"(missing unit in "5")"},  // the line feed is trimmed first
    {"5\ns", R"(unknown unit "\ns" in "5\ns")"},
    {"1x2y", R"(unknown unit "x" in "1x2y")"},  // the first failure ends the parse
    // The bound.
    {"36500d", "3153600000s 0ns"},
    {"36501d", R"(duration "36501d" exceeds 100 years)"},
    {"36500d1ns", "3153600000s 0ns"},  // the nanosecond is lost in the double's sum
    {"36500d1s", R"(duration "36500d1s" exceeds 100 years)"},
    {std::string(400, '9') + "s", "duration \"" + std::string(400, '9') + "s\" exceeds 100 years"},
};

TEST(Duration, ParsesAndReportsExactly) {
  for (const auto& c : kCases) EXPECT_EQ(describe(parse_duration(c.input)), c.want) << c.input;
}

TEST(Duration, ConvertsToChrono) {
  EXPECT_EQ(parse_duration("1m30s500ms")->to_chrono(), std::chrono::milliseconds(90'500));
  EXPECT_EQ(parse_duration("36500d")->to_chrono(), std::chrono::seconds(kMaxDurationSeconds));
}

TEST(Duration, FromSecondsHandlesExtremes) {
  EXPECT_EQ(duration_from_seconds(0.0), Duration{});
  EXPECT_EQ(duration_from_seconds(-1.0), Duration{});
  EXPECT_EQ(duration_from_seconds(5e-324), Duration{});
  EXPECT_EQ(duration_from_seconds(4.9e-10), Duration{});
  EXPECT_EQ((duration_from_seconds(5.1e-10)), (Duration{0, 1}));
  EXPECT_EQ((duration_from_seconds(3153600000.0)), (Duration{3153600000, 0}));
  EXPECT_EQ((duration_from_seconds(3153599999.9999995)), (Duration{3153599999, 999999523}));
}

}  // namespace
}  // namespace mvd::core

#include "usage/hours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mvd::usage {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 1733990400;  // a whole hour

TEST(Hours, StartAtTheWholeHourBelow) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {{7199, 3600}, {7200, 7200}, {-1, -3600}, {0, 0}, {-3600, -3600}};
  for (const auto& [seconds, want] : cases) EXPECT_EQ(hour_start(seconds), want) << seconds;
}

TEST(Hours, RowsBecomeOneEntryPerProductAndHour) {
  auto matchers = compile_product_matchers({{"notes", {"notes.exe"}}, {"edit", {"edit.exe"}}}, Unmapped::drop).value();
  const double t = kDay + 10;
  const std::vector<SrumRow> rows = {
      {100, 30, "C:\\a\\notes.exe", t},
      {30, 100, "D:\\b\\NOTES.EXE", t + 60},
      {50, std::nullopt, "edit.exe", t},
      {-5, 10, "edit.exe", t},
      {10, 10, "notes.exe", t + kHour},
      {10, 10, "calc.exe", t},
      {10, 10, "notes.exe", 0},
      {10, 10, "notes.exe", -5},
      {10, 10, "notes.exe", std::numeric_limits<double>::infinity()},
      {10, 10, "notes.exe", std::nan("")},
  };
  const std::vector<ProductHour> want = {
      {"edit", kDay, 50, 0},
      {"notes", kDay, 130, 60},
      {"notes", kDay + kHour, 10, 10},
  };
  EXPECT_EQ(srum_rows_to_products(rows, matchers), want);
}

TEST(Hours, MergeCountsEndedHoursOnceAndNeverTheRunningOne) {
  State totals;
  const std::vector<ProductHour> hours = {
      {"notes", kDay - 2 * kHour, 10, 5},
      {"notes", kDay - kHour, 20, 10},
      {"notes", kDay, 40, 20},  // still running at `now`
  };
  const auto now = kDay + 600;
  EXPECT_EQ(merge_srum_rows(totals, hours, now), 2u);
  EXPECT_EQ(totals.apps["notes"].foreground_s, 30);
  EXPECT_EQ(totals.apps["notes"].active_s, 15);
  EXPECT_EQ(totals.last_hour, kDay - kHour);

  EXPECT_EQ(merge_srum_rows(totals, hours, now), 0u);  // the same rows again add nothing
  EXPECT_EQ(totals.apps["notes"].foreground_s, 30);

  EXPECT_EQ(merge_srum_rows(totals, hours, now + kHour), 1u);  // the running hour has ended
  EXPECT_EQ(totals.apps["notes"].foreground_s, 70);
  EXPECT_EQ(totals.last_hour, kDay);
}

TEST(Hours, RowsWrittenLateForACountedHourAreAddedOnce) {
  State totals;
  const auto now = kDay + 600;
  EXPECT_EQ(merge_srum_rows(totals, {{"notes", kDay - kHour, 20, 10}}, now), 1u);
  // SRUM wrote more for that hour, and a row for another product, after it was counted.
  const std::vector<ProductHour> later = {{"edit", kDay - kHour, 7, 3}, {"notes", kDay - kHour, 25, 12}};
  EXPECT_EQ(merge_srum_rows(totals, later, now), 2u);
  EXPECT_EQ(totals.apps["notes"].foreground_s, 25);
  EXPECT_EQ(totals.apps["notes"].active_s, 12);
  EXPECT_EQ(totals.apps["edit"].foreground_s, 7);
  EXPECT_EQ(merge_srum_rows(totals, later, now), 0u);
  EXPECT_EQ(totals.last_hour, kDay - kHour);
}

TEST(Hours, AfterARestartOnlyHoursAfterTheLastCountedOneCount) {
  State totals;
  totals.last_hour = kDay - kHour;  // loaded from the file: what was counted is unknown
  EXPECT_EQ(merge_srum_rows(totals, {{"notes", kDay - kHour, 25, 12}, {"notes", kDay - 30 * kHour, 1, 1}}, kDay + 1), 0u);
  EXPECT_TRUE(totals.apps.empty());
}

TEST(Hours, TheFirstMergeAddsTheWholeHistory) {
  State totals;
  std::vector<ProductHour> hours;
  for (int i = 1; i <= 48; ++i) hours.push_back({"notes", kDay - i * kHour, 1, 1});
  std::sort(hours.begin(), hours.end(), [](auto& a, auto& b) { return a.hour < b.hour; });
  EXPECT_EQ(merge_srum_rows(totals, hours, kDay), 48u);
  EXPECT_EQ(totals.apps["notes"].foreground_s, 48);
  EXPECT_EQ(totals.last_hour, kDay - kHour);
  EXPECT_LE(totals.recent.size(), static_cast<std::size_t>(kLateRowWindowHours + 1));
}

}  // namespace
}  // namespace mvd::usage

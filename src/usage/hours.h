#pragma once
// Hourly usage from SRUM rows. SRUM keeps weeks of history and every collection reads
// all of it again, so the totals advance by whole, ended hours: last_hour remembers the
// newest hour counted. SRUM may write rows for an hour after a newer hour was counted;
// for the last kLateRowWindow hours the amounts already counted per product are kept,
// and a later collection that finds more for such an hour adds the difference.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/matchers.h"
#include "usage/totals.h"

namespace mvd::usage {

inline constexpr std::int64_t kSecondsPerHour = 3600;
// How far back late rows are still added.
inline constexpr std::int64_t kLateRowWindowHours = 24;

// One App Timeline row.
struct SrumRow {
  double in_focus_s = 0;
  std::optional<double> user_input_s;
  std::string app_id;
  double time = 0;  // Unix seconds
};

struct ProductHour {
  std::string product;
  std::int64_t hour = 0;  // start of the hour, Unix seconds
  double foreground_s = 0;
  double active_s = 0;
  friend bool operator==(const ProductHour&, const ProductHour&) = default;
};

// The start of the hour holding `seconds` (negative seconds go to the earlier hour).
std::int64_t hour_start(std::int64_t seconds);

// One entry per product and hour, ordered by hour and then product name.
std::vector<ProductHour> srum_rows_to_products(const std::vector<SrumRow>& rows, const ProductMatchers& matchers);

// Adds the ended hours not yet counted (and what late rows added to recent hours);
// returns the number of product-hours that added something. The caller holds the
// totals' lock and saves them afterwards.
std::size_t merge_srum_rows(State& totals, const std::vector<ProductHour>& hours, std::int64_t now);

}  // namespace mvd::usage

#include "usage/hours.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "usage/srum_values.h"

namespace mvd::usage {


std::int64_t hour_start(std::int64_t seconds) {
  auto q = seconds / kSecondsPerHour;
  if (seconds % kSecondsPerHour < 0) --q;
  return q * kSecondsPerHour;
}

std::vector<ProductHour> srum_rows_to_products(const std::vector<SrumRow>& rows, const ProductMatchers& matchers) {
  std::map<std::pair<std::int64_t, std::string>, std::pair<double, double>> sums;
  for (const auto& row : rows) {
    if (!std::isfinite(row.time) || !(row.time > 0)) continue;
    auto product = match_product(matchers, parse_app_id(row.app_id));
    if (!product) continue;
    const auto hour = hour_start(float_to_i64(row.time));
    const double foreground = row.in_focus_s < 0 ? 0 : row.in_focus_s;
    const double user = row.user_input_s && *row.user_input_s >= 0 ? *row.user_input_s : 0;
    auto& sum = sums[{hour, std::move(*product)}];
    sum.first += foreground;
    sum.second += std::min(foreground, user);
  }
  std::vector<ProductHour> out;
  out.reserve(sums.size());
  for (auto& [key, sum] : sums) out.push_back({key.second, key.first, sum.first, sum.second});
  return out;
}

std::size_t merge_srum_rows(State& totals, const std::vector<ProductHour>& hours, std::int64_t now) {
  const auto current = hour_start(now);
  const auto previous = totals.last_hour;
  const auto window_start = current - kLateRowWindowHours * kSecondsPerHour;
  std::size_t counted = 0;
  std::optional<std::int64_t> newest;
  for (const auto& entry : hours) {
    if (entry.hour >= current) continue;
    const bool fresh = !previous || entry.hour > *previous;
    const bool recent = entry.hour >= window_start;
    double foreground = 0;
    double active = 0;
    if (fresh) {
      foreground = entry.foreground_s;
      active = entry.active_s;
      if (!newest || entry.hour > *newest) newest = entry.hour;
    } else if (recent) {
      // Only what exceeds the amounts already counted for this hour: a row SRUM wrote late.
      auto hour = totals.recent.find(entry.hour);
      if (hour == totals.recent.end()) continue;  // counted before a restart: amounts unknown
      const auto& seen = hour->second[entry.product];
      foreground = std::max(0.0, entry.foreground_s - seen.foreground_s);
      active = std::max(0.0, entry.active_s - seen.active_s);
      if (foreground == 0 && active == 0) continue;
    } else {
      continue;
    }
    auto& product = totals.apps[entry.product];
    product.active_s += active;
    product.foreground_s += foreground;
    if (recent) {
      auto& seen = totals.recent[entry.hour][entry.product];
      seen.foreground_s += foreground;
      seen.active_s += active;
    }
    ++counted;
  }
  if (newest && (!totals.last_hour || *newest > *totals.last_hour)) totals.last_hour = newest;
  // Hours that fell out of the window can no longer be added to.
  std::erase_if(totals.recent, [&](const auto& item) { return item.first < window_start; });
  return counted;
}

}  // namespace mvd::usage

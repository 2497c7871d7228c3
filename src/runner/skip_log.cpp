/*
 * Decides what the log says for each skipped run: SkipLog::record names a journey on its first
 * skip, counts its later skips, and sums the counts up once a period has passed.
 */
#include "runner/skip_log.h"

namespace mvd::runner {

std::vector<SkipLog::Line> SkipLog::record(const std::string& journey, base::MonoTime now) {
  std::vector<Line> lines;
  if (!period_start_) period_start_ = now;
  if (named_.insert(journey).second) {
    lines.push_back({"run skipped: the previous run is still running or no slot was free", {{"journey", journey}}});
  } else {
    ++counted_[journey];
  }
  // First skips are never counted, so a period with only new journeys gives no summary and keeps
  // its start.
  if (!counted_.empty() && now - *period_start_ >= period_) {
    std::uint64_t runs = 0;
    std::string counts;
    for (const auto& [name, count] : counted_) {
      runs += count;
      if (!counts.empty()) counts += ", ";
      counts += name + "=" + std::to_string(count);
    }
    lines.push_back({"runs skipped since the last summary",
                     {{"runs", std::to_string(runs)}, {"journeys", std::to_string(counted_.size())}, {"counts", counts}}});
    counted_.clear();
    period_start_ = now;
  }
  return lines;
}

}  // namespace mvd::runner

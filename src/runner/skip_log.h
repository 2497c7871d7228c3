#pragma once
// What the log says about skipped runs. Every skip is counted for the listener
// elsewhere; the log names the first skip of each journey and then sums the later ones
// up at most once a period, so that many journeys skipping every second keep the log
// readable.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"

namespace mvd::runner {

inline constexpr auto kSkipSummaryPeriod = std::chrono::seconds(60);

class SkipLog {
 public:
  struct Line {
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
  };

  explicit SkipLog(std::chrono::nanoseconds period = kSkipSummaryPeriod) : period_(period) {}

  // The lines to log for one more skip of the journey at `now`: the skip itself when it
  // is the journey's first, and the summary of the skips counted since the last one once
  // a period has passed since then.
  std::vector<Line> record(const std::string& journey, base::MonoTime now);

 private:
  std::chrono::nanoseconds period_;
  std::set<std::string> named_;
  std::map<std::string, std::uint64_t> counted_;
  std::optional<base::MonoTime> period_start_;
};

}  // namespace mvd::runner

#pragma once
// The shared record of one running usage collection: the check-in summary and the
// metrics text the listener serves. Two locks exist: the totals' and this record's;
// whoever needs both takes the totals' first.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usage/metrics_text.h"
#include "usage/totals.h"

namespace mvd::usage {

inline constexpr std::string_view kSrumCollector = "srum";

// The usage totals behind their lock.
struct SharedTotals {
  std::mutex mutex;
  State state;
};

// The check-in summary.
struct UsageSummary {
  std::optional<std::int64_t> last_collection;
  std::optional<std::string> error;
  std::uint32_t products = 0;
  friend bool operator==(const UsageSummary&, const UsageSummary&) = default;
};

class UsageMetrics {
 public:
  // After a collection: a non-empty installed list replaces the stored one, a time
  // becomes the last collection, and the error (or its absence) is stored.
  void update(SharedTotals& totals, const std::vector<InstalledProduct>& installed,
              std::optional<std::int64_t> collected_at, std::optional<std::string> error);
  // After the totals changed otherwise (the start, a web report): renders them again and
  // keeps the collection's outcome, so a report never hides a failed collection.
  void refresh(SharedTotals& totals);

  UsageSummary status() const;
  std::string text() const;

 private:
  void render_locked(const State& totals);

  mutable std::mutex mutex_;
  std::optional<std::int64_t> last_collection_;
  std::optional<std::string> error_;
  std::uint32_t products_ = 0;
  std::string text_;
  std::vector<InstalledProduct> installed_;
};

}  // namespace mvd::usage

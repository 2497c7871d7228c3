#pragma once
// The usage metrics in the Prometheus text exposition format (version 0.0.4), rendered
// in one piece whenever the totals change, so that a scrape only copies stored text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/totals.h"

namespace mvd::usage {

// An installed program mapped to a usage product.
struct InstalledProduct {
  std::string product;
  std::string version;  // empty when the program has none
  friend bool operator==(const InstalledProduct&, const InstalledProduct&) = default;
  friend auto operator<=>(const InstalledProduct&, const InstalledProduct&) = default;
};

// One collector's health.
struct CollectorStatus {
  std::string name;
  bool up = false;
  std::optional<std::int64_t> last_success;  // Unix seconds
};

// Backslash, double quote and line feed escaped; everything else unchanged.
std::string escape_label_value(std::string_view text);

std::string render_metrics(const State& totals, const std::vector<InstalledProduct>& installed,
                           const std::vector<CollectorStatus>& collectors);

}  // namespace mvd::usage

#pragma once
// Usage collection: at a fixed phase of the configured interval, the installed programs
// and the SRUM database are read, the complete new hours are added to the totals and the
// metrics text is rendered again; a listener serves it, and with web settings a usage
// worker in each session reports web usage. Dropping the collection stops all of it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "base/async/task.h"
#include "base/result.h"
#include "platform/ese.h"
#include "platform/registry.h"
#include "usage/matchers.h"
#include "usage/metrics.h"
#include "usage/metrics_listener.h"
#include "usage/srum.h"
#include "usage/web_sampler.h"

namespace mvd::usage {

inline constexpr std::string_view kTotalsFile = "usage.json";
inline constexpr std::string_view kWorkFolder = "srum";
inline constexpr std::uint64_t kMinPeriodMs = 1000;

struct WebSettings {
  std::vector<std::string> domains;
  std::string idle_threshold;  // duration text
};

// The served usage settings, in the collection's own words.
struct CollectionSettings {
  std::string object;
  std::string interval;  // duration text
  std::uint16_t port = 0;
  Unmapped unmapped = Unmapped::drop;
  std::vector<ProductRule> products;
  std::optional<WebSettings> web;
};

// What the machine lends the collection.
struct CollectionHost {
  std::filesystem::path state_dir;
  std::filesystem::path srum_source_dir;
  std::filesystem::path esentutl;
  std::shared_ptr<platform::EseEngine> ese;
  std::shared_ptr<const platform::Registry> registry;  // none: no installed programs
  std::shared_ptr<WorkerSessions> sessions;             // none: no web usage
  std::filesystem::path executable;                     // the program the workers run
  // The collection's phase within its interval (the same for every runner of an object).
  std::function<std::chrono::milliseconds(std::chrono::nanoseconds interval)> phase;
  // What the collection slots, the listener's waits and the web samples are timed on;
  // it must outlive the collection.
  base::TimeSource* time = &base::real_time();
};

class UsageCollection {
 public:
  UsageCollection(std::vector<base::TaskHandle> tasks, std::shared_ptr<UsageMetrics> metrics,
                  std::shared_ptr<MetricsEndpoint> endpoint)
      : tasks_(std::move(tasks)), metrics_(std::move(metrics)), endpoint_(std::move(endpoint)) {}
  const std::shared_ptr<UsageMetrics>& metrics() const { return metrics_; }
  const std::shared_ptr<MetricsEndpoint>& endpoint() const { return endpoint_; }
  std::size_t task_count() const { return tasks_.size(); }

 private:
  std::vector<base::TaskHandle> tasks_;
  std::shared_ptr<UsageMetrics> metrics_;
  std::shared_ptr<MetricsEndpoint> endpoint_;
};

// Errors: a pattern that does not compile, an interval that does not parse, totals that
// cannot be read. A totals file that cannot be decoded is set aside (logged at ERROR).
// A collection that `replaces` one on the same port takes over its endpoint, so that
// scrapers never find the port closed (or held by the old one) in between.
base::Result<std::unique_ptr<UsageCollection>> start_usage_collection(base::Executor executor,
                                                                     const CollectionSettings& settings,
                                                                     const CollectionHost& host,
                                                                     const UsageCollection* replaces = nullptr);

// The first slot strictly after `now`: slots lie at phase + k * period (milliseconds
// since the Unix epoch); a period under one second counts as one second.
std::uint64_t next_collection_slot(std::uint64_t now_ms, std::uint64_t phase_ms, std::uint64_t period_ms);

struct CollectionOutcome {
  std::vector<InstalledProduct> installed;
  base::Result<std::size_t> hours = std::size_t{0};  // product-hours added, or the failure
};

// One collection; blocks its thread (tool runs and database reads). Collections never
// overlap in one process, whichever collection asks.
CollectionOutcome collect_usage_once(SharedTotals& totals, const std::filesystem::path& totals_path,
                                     const ProductMatchers& matchers, const CollectionHost& host);

}  // namespace mvd::usage

// Usage collection's hot paths: reading and merging one hour of SRUM rows for 200
// applications, and rendering and serving the metrics for 1,000 series.
#include <benchmark/benchmark.h>

#include "../tests/usage/memory_ese.h"
#include "usage/hours.h"
#include "usage/metrics.h"
#include "usage/metrics_listener.h"
#include "usage/srum.h"

namespace {

using namespace mvd::usage;

constexpr int kApps = 200;
constexpr std::int64_t kHour = 1733990400;

void BM_CollectOneHourOf200Apps(benchmark::State& state) {
  testing::MemoryEngine engine;
  testing::add_srum_tables(engine);
  std::vector<ProductRule> products;
  for (int app = 0; app < kApps; ++app) {
    const auto name = u"C:\\Program Files\\App" + std::u16string(1, char16_t(u'A' + app % 26)) +
                      std::u16string(1, char16_t(u'a' + app / 26)) + u"\\app.exe";
    testing::add_app(engine, app, name);
    // SRUM writes a row per application about every few minutes.
    for (int slot = 0; slot < 12; ++slot) testing::add_usage(engine, kHour + slot * 300, app, 240, 100);
    products.push_back({"product" + std::to_string(app), {"*app" + std::string(1, char('a' + app % 26)) + "*"}});
  }
  const auto matchers = compile_product_matchers(products, Unmapped::bucket).value();
  for (auto _ : state) {
    testing::MemoryDatabase database(engine);
    auto rows = read_srum_rows(database).value();
    auto hours = srum_rows_to_products(rows, matchers);
    State totals;
    benchmark::DoNotOptimize(merge_srum_rows(totals, hours, kHour + 7200));
  }
}
BENCHMARK(BM_CollectOneHourOf200Apps)->Unit(benchmark::kMillisecond);

void BM_RenderAndServe1000Series(benchmark::State& state) {
  SharedTotals totals;
  for (int i = 0; i < 400; ++i) totals.state.apps["product-" + std::to_string(i)] = {1234.5, 5678.25};
  for (int i = 0; i < 200; ++i) totals.state.web["site" + std::to_string(i) + ".example.com"] = 600;
  UsageMetrics metrics;
  for (auto _ : state) {
    metrics.update(totals, {}, kHour, std::nullopt);  // 1,000 series: 800 app, 200 web
    const auto text = metrics.text();
    const auto reply = metrics_response_head(text.size()) + text;
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_RenderAndServe1000Series)->Unit(benchmark::kMicrosecond);

}  // namespace

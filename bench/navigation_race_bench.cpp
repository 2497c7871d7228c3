// A click that navigates a moment later to a slow server, then a wait for an element of
// the page that arrives: the wait must end when the element appears, never hang across
// the navigation. Twenty whole journeys by role and twenty by CSS against the real
// browser; a run that does not pass, or whose wait outlasts its own 5 s limit, fails the
// benchmark. Each iteration is one journey; the time is the journey's wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "bench_browser.h"
#include "journey/model/runnable.h"
#include "journey/page/page_engine.h"
#include "journey/run/runner.h"
#include "support/static_site.h"

namespace {

using namespace mvd;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 5s;
constexpr auto kRunTimeout = 20s;

struct Race : bench::BenchBrowser {
  test::StaticSite site;

  Race() {
    if (!browser) return;
    site.page("/start", R"HTML(<!doctype html><title>Start</title>
      <button onclick="setTimeout(() => { location.href = '/arrive'; }, 300)">Go</button>)HTML");
    site.page("/arrive", test::StaticResponse{200, "text/html; charset=utf-8",
                                              "<!doctype html><title>Arrived</title><h1 id=arrived>Arrived</h1>", {},
                                              1500ms});
  }
};

Race& race() {
  static Race instance;
  return instance;
}

void run_race(benchmark::State& state, const char* selector) {
  auto& r = race();
  if (!r.failure.empty()) {
    state.SkipWithError(r.failure.c_str());
    return;
  }
  journey::RunnableJourney journey;
  journey.name = "navigation race";
  journey.timeout = kRunTimeout;
  journey.target = journey::BrowserTarget{r.site.url("/start"), {}, std::nullopt};
  journey.script = std::string("app.click({ role: \"button\", name: \"Go\" });\napp.step(\"wait\");\napp.waitFor(") +
                   selector + ", { timeout: 5000 });\n";
  journey::RunOptions options;
  std::uint64_t slowest_wait_ms = 0;
  for (auto _ : state) {
    journey::PageEngine engine(r.browser->connection());
    auto result = r.rt.block_on([&]() -> base::Awaitable<std::optional<journey::RunResult>> {
      co_return co_await journey::run_journey(engine, journey, options, base::real_time());
    }());
    if (!result || result->result != journey::RunOutcome::passed) {
      state.SkipWithError(("the run did not pass: " + (result ? result->message.value_or("") : "no result")).c_str());
      return;
    }
    for (const auto& step : result->steps)
      if (step.name == "wait") slowest_wait_ms = std::max(slowest_wait_ms, step.duration_ms);
    if (std::chrono::milliseconds(slowest_wait_ms) > kWaitLimit) {
      state.SkipWithError("a wait outlasted its own limit");
      return;
    }
  }
  state.counters["slowest_wait_ms"] = static_cast<double>(slowest_wait_ms);
}

void BM_NavigationRaceByRole(benchmark::State& state) { run_race(state, R"({ role: "heading", name: "Arrived" })"); }
BENCHMARK(BM_NavigationRaceByRole)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NavigationRaceByCss(benchmark::State& state) { run_race(state, R"("#arrived")"); }
BENCHMARK(BM_NavigationRaceByCss)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

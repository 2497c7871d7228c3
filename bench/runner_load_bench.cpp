// How the runner holds up with many journeys on few cores, and what one journey costs the
// browser. Each load case schedules N copies of the example journey (examples/journeys,
// against examples/site served on 127.0.0.1) at a 1 s interval with N run slots on one
// shared browser, for a window of MVD_BENCH_WINDOW_S seconds (60 by default), and counts
// what finished. Meant to run pinned, as on a small machine:
//
//   taskset -c 0,1 build/bench/bench/runner_load_bench
//
// Counters: passed_per_min, failed (with open_timeouts, the runs that ended "opening a
// page timed out"), skipped (runs the schedule counted as skipped), browser_cpu_s (the
// whole browser process tree over the window, its start and end included) and
// browser_cpu_per_pass_s. BM_OneJourney gives the browser tree's CPU of one run of the
// journey on a browser of its own, from launch to close.

#include <benchmark/benchmark.h>
#include <boost/asio/strand.hpp>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_browser.h"
#include "base/async/task.h"
#include "journey/page/page_engine.h"
#include "journey/run/runner.h"
#include "local/load.h"
#include "runner/engines_chromium.h"
#include "runner/scheduler.h"
#include "support/folder_site.h"

namespace {

using namespace mvd;
using namespace std::chrono_literals;

constexpr auto kInterval = 1s;

std::chrono::seconds window() {
  const char* text = std::getenv("MVD_BENCH_WINDOW_S");
  return std::chrono::seconds(text ? std::max(1, std::atoi(text)) : 60);
}

// The browser's helpers outlive it by a moment and may be handed to init; as the
// subreaper of its descendants this process reaps them all, so their CPU time lands in
// RUSAGE_CHILDREN.
double children_cpu_s() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void reap_descendants() {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == ECHILD) return;
    if (pid > 0) continue;
    if (std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(20ms);
  }
}

struct Example {
  std::unique_ptr<test::FolderSite> site;
  std::optional<journey::RunnableJourney> journey;
  std::string failure;

  Example() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    site = std::make_unique<test::FolderSite>(std::filesystem::path(MVD_EXAMPLES_DIR) / "site");
    std::ifstream in(std::filesystem::path(MVD_EXAMPLES_DIR) / "journeys" / "newsletter-signup.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string toml = text.str();
    const std::string placeholder = "http://127.0.0.1:8000/";
    toml.replace(toml.find(placeholder), placeholder.size(), site->url("/"));
    auto loaded = local::load_journey_spec("journeys/newsletter-signup.toml", toml);
    if (!loaded || !loaded->journey) {
      failure = "the example journey does not load";
      return;
    }
    auto built = local::build_local_journey(loaded->name, *loaded->journey, {});
    if (!built) {
      failure = built.error().message;
      return;
    }
    journey = std::move(*built);
  }
};

Example& example() {
  static Example shared;
  return shared;
}

void BM_ManyJourneys(benchmark::State& state) {
  auto& ex = example();
  if (!ex.journey) {
    state.SkipWithError(ex.failure.c_str());
    return;
  }
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    const double cpu_before = children_cpu_s();
    std::uint64_t passed = 0, failed = 0, open_timeouts = 0, skipped = 0;
    {
      base::Runtime rt(2);
      auto engines = runner::make_chromium_engines(rt.executor(), bench::bench_options(), count,
                                                   runner::DesktopUser::off("bench"), {});
      auto scheduler =
          std::make_shared<runner::Scheduler>(rt.executor(), "bench", engines, count, runner::chromium_journey_run());
      std::vector<std::string> names;
      std::vector<base::TaskHandle> schedules;
      for (std::uint32_t i = 0; i < count; ++i) {
        auto copy = *ex.journey;
        copy.name += "-" + std::to_string(i);
        names.push_back(copy.name);
        schedules.push_back(base::spawn_task(rt.executor(), runner::schedule_journey(copy, kInterval, scheduler)));
      }
      std::this_thread::sleep_for(window());
      for (auto& schedule : schedules) schedule.cancel();
      const auto results = scheduler->with_results(
          [](runner::ResultQueue& q) { return std::vector<journey::RunResult>(q.entries().begin(), q.entries().end()); });
      for (const auto& result : results) {
        skipped += result.skipped_since_last;
        if (result.result == journey::RunOutcome::passed) {
          ++passed;
        } else {
          ++failed;
          if (result.message == "browser: opening a page timed out") ++open_timeouts;
        }
      }
      for (const auto& name : names) skipped += scheduler->skipped(name);
      rt.block_on(engines->stop_browser());
      // Runs still under way end on the closed connection; the runtime waits for them.
    }
    reap_descendants();
    const double cpu = children_cpu_s() - cpu_before;
    const double minutes = std::chrono::duration<double>(window()).count() / 60.0;
    state.counters["passed_per_min"] = static_cast<double>(passed) / minutes;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["open_timeouts"] = static_cast<double>(open_timeouts);
    state.counters["skipped"] = static_cast<double>(skipped);
    state.counters["browser_cpu_s"] = cpu;
    state.counters["browser_cpu_per_pass_s"] = passed ? cpu / static_cast<double>(passed) : 0.0;
  }
}
BENCHMARK(BM_ManyJourneys)->Arg(2)->Arg(6)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_OneJourney(benchmark::State& state) {
  auto& ex = example();
  if (!ex.journey) {
    state.SkipWithError(ex.failure.c_str());
    return;
  }
  double cpu_total = 0;
  std::uint64_t passed = 0, runs = 0;
  for (auto _ : state) {
    const double cpu_before = children_cpu_s();
    {
      bench::BenchBrowser browser;
      if (!browser.browser) {
        state.SkipWithError(browser.failure.c_str());
        return;
      }
      journey::PageEngine engine(browser.browser->connection());
      // On a strand, as the runner runs its journeys.
      auto result = base::spawn_future(boost::asio::make_strand(browser.rt.executor()),
                                       journey::run_journey(engine, *ex.journey, runner::scheduled_run_options(0), base::real_time()))
                        .get();
      passed += result.result == journey::RunOutcome::passed;
      ++runs;
      browser.close();
    }
    reap_descendants();
    cpu_total += children_cpu_s() - cpu_before;
  }
  state.counters["browser_cpu_s"] = runs ? cpu_total / static_cast<double>(runs) : 0.0;
  state.counters["passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_OneJourney)->Iterations(5)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

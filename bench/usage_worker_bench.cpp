// The usage worker's cost on a real X11 session: the CPU its process spends on one sampled
// second (the idle counter, the foreground window and its process, the browser's address
// bar) while Debian's Chromium shows a page of an allowlisted domain. Each iteration waits
// for the next second as the worker does, so the figure includes what libatspi and Xlib
// take in between, and is the process's CPU time per sampled second. Goal: under 1 ms.
// Run on a desktop:
//   scripts/test-desktop.sh build/bench/bench/usage_worker_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/process/child.h"
#include "platform/usage_probes.h"
#include "support/chromium_path.h"
#include "support/desktop_chromium.h"
#include "support/scratch_dir.h"
#include "support/static_site.h"
#include "usage/worker.h"

namespace {

using namespace mvd;
using namespace std::chrono_literals;

constexpr const char* kHost = "news.example.com";

// Chromium in front with the page open, and the session's probes, shared by every
// benchmark and ended at exit.
struct Session {
  test::StaticSite site;
  testing::ScratchDir profile;
  std::optional<base::Child> browser;
  std::unique_ptr<platform::UsageProbes> probes;
  std::vector<usage::DomainPattern> patterns{usage::parse_domain_pattern("*.example.com").value()};
  std::string error;

  Session() {
    site.page("/", "<!doctype html><title>News</title><p>Today's news</p>");
    const auto chromium = test::test_chromium();
    if (!std::filesystem::exists(chromium)) {
      error = "chromium is not installed";
      return;
    }
    auto options = test::desktop_chromium_options(chromium, profile.path(), kHost, site.port());
    auto spawned = base::Child::spawn(options);
    if (!spawned) {
      error = spawned.error().message;
      return;
    }
    browser.emplace(std::move(*spawned));
    auto made = platform::session_usage_probes();
    if (!made) {
      error = made.error().message;
      return;
    }
    probes = std::move(*made);
    // Until the browser's window is in front and its bar shows the page (the browser
    // starts in a few seconds; the limit only guards against one that never does).
    usage::Sampler sampler(*probes, 3600s, [] { return std::chrono::steady_clock::now(); });
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < give_up) {
      const auto sample = sampler.sample();
      if (const auto* web = std::get_if<usage::sample::Web>(&sample); web && web->text.find(kHost) != std::string::npos)
        return;
      std::this_thread::sleep_for(200ms);
    }
    error = "the browser's address bar never showed the page";
  }
  ~Session() {
    probes.reset();
    if (browser) browser->kill();
  }
};

Session& session() {
  static Session s;
  return s;
}

// This thread's CPU time and the times it gave up the processor to wait (for the X
// server's or the browser's answer).
struct ThreadUse {
  double cpu_us = 0;
  double waits = 0;
  static ThreadUse now() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return {static_cast<double>(cpu.tv_sec) * 1e6 + static_cast<double>(cpu.tv_nsec) / 1e3,
            static_cast<double>(use.ru_nvcsw)};
  }
};

// One sampled second of the worker's loop: the wait, then the sample and its count. The
// time column is the whole process's CPU per second (the benchmark's page server and the
// wake-ups included); the counters are the sample's own: its CPU time and its round trips.
void BM_UsageWorkerSampledSecond(benchmark::State& state) {
  auto& s = session();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  usage::Sampler sampler(*s.probes, 3600s, [] { return std::chrono::steady_clock::now(); });
  usage::Tally tally;
  ThreadUse spent;
  for (auto _ : state) {
    std::this_thread::sleep_for(1s);
    const auto before = ThreadUse::now();
    usage::count_web_sample(tally, sampler.sample(), s.patterns);
    const auto after = ThreadUse::now();
    spent.cpu_us += after.cpu_us - before.cpu_us;
    spent.waits += after.waits - before.waits;
  }
  state.counters["sample_cpu_us"] = benchmark::Counter(spent.cpu_us, benchmark::Counter::kAvgIterations);
  state.counters["round_trips"] = benchmark::Counter(spent.waits, benchmark::Counter::kAvgIterations);
  const auto counted = tally["example.com"];
  if (counted != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a second was not counted for the page's domain");
  state.counters["counted"] = static_cast<double>(counted);
}
BENCHMARK(BM_UsageWorkerSampledSecond)->MeasureProcessCPUTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The wait alone, for what the process spends without sampling (its other threads, the
// timer's wake-ups): the sampled second's own cost is the difference.
void BM_UsageWorkerWaitAlone(benchmark::State& state) {
  auto& s = session();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) std::this_thread::sleep_for(1s);
}
BENCHMARK(BM_UsageWorkerWaitAlone)->MeasureProcessCPUTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

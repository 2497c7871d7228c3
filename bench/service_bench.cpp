// The runner's own costs around its journeys: how close scheduled runs start to their
// instants, how many runs N journeys on short intervals make per minute, the resident
// memory of the runner's schedule state, and its CPU use while nothing is due. Browser
// runs are stand-ins that take a fixed time, so the browser's costs are left out.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "runner/apply.h"
#include "runner/results_post.h"
#include "runner/schedule.h"
#include "runner/scheduler.h"

namespace {

using namespace mvd;
using namespace std::chrono_literals;

struct StandIn : runner::SharedBrowser {
  bool is_alive() const override { return true; }
  std::string version() const override { return "0"; }
  std::shared_ptr<journey::RunEngine> run_engine() override { return nullptr; }
};

// Records each run's journey name and wall-clock start time. The mutex guards the vector, because
// runs append from the runtime's executor while the benchmark thread reads it afterwards.
struct Starts {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> at;
};

// The launcher yields a fresh StandIn each time. The same concurrency bounds both Engines and the
// Scheduler. Each run records its start, sleeps 20 ms and passes, copying skipped_since_last from
// its options so skips reach the result.
std::shared_ptr<runner::Scheduler> make_scheduler(base::Runtime& rt, Starts& starts, std::uint32_t concurrency) {
  auto launcher = []() -> base::Awaitable<base::Result<runner::BrowserHandle>> {
    co_return runner::BrowserHandle(std::make_shared<StandIn>());
  };
  auto engines = std::make_shared<runner::Engines>(rt.executor(), launcher, concurrency,
                                                  runner::DesktopUser::off("bench"), std::vector<std::string>{});
  auto run = [&starts](runner::BrowserHandle, const journey::RunnableJourney& j, const journey::RunOptions& o,
                       base::Semaphore::Permit) -> base::Awaitable<journey::RunResult> {
    {
      std::lock_guard lock(starts.mutex);
      // The system clock is used because lateness is later computed against epoch time.
      starts.at.emplace_back(j.name, std::chrono::system_clock::now());
    }
    auto result = journey::RunResult::make(j, "");
    co_await base::sleep_for(20ms);
    result.result = journey::RunOutcome::passed;
    result.skipped_since_last = o.skipped_since_last;
    co_return result;
  };
  return std::make_shared<runner::Scheduler>(rt.executor(), "bench-instance", engines, concurrency, run);
}

// Builds n journeys named journey-0, journey-1 and so on, all on the given interval with a 10 s
// timeout and fixed browser and script fields. The distinct names give each journey its own start
// offset.
listener::MarovindaleAgentConfig journeys(int n, const char* interval) {
  listener::MarovindaleAgentConfig config;
  for (int i = 0; i < n; ++i) {
    listener::MarovindaleAgentJourney j;
    j.name = "journey-" + std::to_string(i);
    j.interval = interval;
    j.timeout = "10s";
    j.browser = base::Json::object({{"startUrl", "https://bench.test/"}});
    j.script = "1";
    j.script_hash = "h";
    config.journeys.push_back(j);
  }
  return config;
}

// Returns the VmRSS value from /proc/self/status, which the kernel reports in kB. std::stol skips
// the leading spaces and stops before " kB". If no such line is found, the result is 0.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// User plus system CPU time of this process. The microsecond parts are summed before dividing.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Queued results are drained by a poster whose listener stores everything at once.
runner::UploadResults store_all() {
  // Marks every result in a batch as stored, so the poster drains the queue without anything left
  // to resend.
  return [](const std::vector<journey::RunResult>& batch) -> base::Awaitable<listener::ClientResult<listener::ResultsResponse>> {
    listener::ResultsResponse r;
    for (const auto& result : batch) r.items.push_back({result.run_id, listener::ReceiptStatus::stored, std::nullopt});
    co_return r;
  };
}

void BM_ScheduledRuns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    base::Runtime rt(2);
    Starts starts;
    auto scheduler = make_scheduler(rt, starts, 4);
    auto poster = base::spawn_task(rt.executor(), runner::post_results(store_all(), scheduler));
    runner::ScheduleTasks tasks;
    // n journeys on a 1 s interval share 4 run slots for a 20 s window.
    runner::apply_config(tasks, scheduler, journeys(n, "1s"), "/nonexistent", rt.executor());
    const auto window = 20s;
    std::this_thread::sleep_for(window);
    tasks.clear();
    poster.cancel();

    std::vector<double> late_ms;
    std::lock_guard lock(starts.mutex);
    for (const auto& [name, at] : starts.at) {
      // The journey's phase within the 1 s interval, treated as milliseconds. Lateness is (start
      // ms − phase + 1000) mod 1000. With phase 300 and a start at 12350 ms, (12350 − 300 + 1000)
      // mod 1000 gives 50 ms late. A start 5 ms early would read as 995.
      const auto phase = runner::start_offset(name, "bench-instance", 1s).count();
      const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count() / 1000.0;
      late_ms.push_back(std::fmod(ms - phase + 1000.0, 1000.0));
    }
    std::sort(late_ms.begin(), late_ms.end());
    // Scales starts in the 20 s window to a minute: 180 starts give 540 runs per minute.
    state.counters["runs_per_minute"] = starts.at.size() * 60.0 / std::chrono::duration<double>(window).count();
    if (!late_ms.empty()) {
      state.counters["start_late_p50_ms"] = late_ms[late_ms.size() / 2];
      // Indexes the sorted list directly. With 200 entries, p50 is index 100 and p99 is index 198.
      state.counters["start_late_p99_ms"] = late_ms[late_ms.size() * 99 / 100];
      state.counters["start_late_max_ms"] = late_ms.back();
    }
    state.counters["resident_mib"] = resident_kib() / 1024.0;
  }
}
BENCHMARK(BM_ScheduledRuns)->Arg(10)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Applies 50 journeys on an hourly interval, then measures this process's CPU over 30 s as a
// percent of one core. For example, 0.3 s of CPU gives 1%.
void BM_IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    base::Runtime rt(2);
    Starts starts;
    auto scheduler = make_scheduler(rt, starts, 2);
    auto poster = base::spawn_task(rt.executor(), runner::post_results(store_all(), scheduler));
    runner::ScheduleTasks tasks;
    runner::apply_config(tasks, scheduler, journeys(50, "1h"), "/nonexistent", rt.executor());
    const auto cpu_before = cpu_seconds();
    const auto window = 30s;
    std::this_thread::sleep_for(window);
    const auto cpu = cpu_seconds() - cpu_before;
    // Schedules are cleared only after the CPU reading, so their teardown is not counted.
    tasks.clear();
    poster.cancel();
    state.counters["idle_cpu_percent"] = 100.0 * cpu / std::chrono::duration<double>(window).count();
    state.counters["resident_mib"] = resident_kib() / 1024.0;
  }
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

#pragma once
// Fakes for the runner's service tests: browsers that need no Chromium, a browser run
// that needs no page, and a scheduler built on them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async/clock.h"
#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "runner/engines.h"
#include "runner/scheduler.h"

namespace mvd::runner::testing {

struct FakeBrowser : SharedBrowser {
  bool is_alive() const override { return alive.load(); }
  std::string version() const override { return "120.0.1"; }
  std::shared_ptr<journey::RunEngine> run_engine() override { return nullptr; }
  std::atomic<bool> alive{true};
};

// A launcher that succeeds (or fails with `fail`) and counts its launches.
struct FakeLaunch {
  std::shared_ptr<std::atomic<int>> launches = std::make_shared<std::atomic<int>>(0);
  std::optional<std::string> fail;

  BrowserLauncher launcher() const {
    auto count = launches;
    auto failure = fail;
    return [count, failure]() -> base::Awaitable<base::Result<BrowserHandle>> {
      ++*count;
      if (failure) co_return base::fail(*failure);
      co_return BrowserHandle(std::make_shared<FakeBrowser>());
    };
  }
};

// A browser run that opens its page in `opening` (holding its turn to open meanwhile),
// then takes `takes`, all on `time`, passes, and notes the journeys and options it saw.
// A scheduler made by make_scheduler reads the same clock.
struct FakeRuns {
  std::chrono::milliseconds opening{0};
  std::chrono::milliseconds takes{0};
  base::TimeSource* time = &base::real_time();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> journeys;
  std::vector<std::uint64_t> skipped;
  std::vector<base::UtcTime> started;

  BrowserJourneyRun runner() {
    return [this](BrowserHandle, const journey::RunnableJourney& journey, const journey::RunOptions& options,
                  base::Semaphore::Permit page_open, base::TimeSource& clock) -> base::Awaitable<journey::RunResult> {
      {
        std::lock_guard lock(mutex);
        journeys.push_back(journey.name);
        skipped.push_back(options.skipped_since_last);
        started.push_back(clock.utc_now());
      }
      changed.notify_all();
      auto result = journey::RunResult::make(journey, "");
      result.message.reset();
      if (opening.count() > 0) co_await clock.sleep_for(opening);
      page_open.release();
      if (takes.count() > 0) co_await clock.sleep_for(takes);
      result.result = journey::RunOutcome::passed;
      result.duration_ms = static_cast<std::uint64_t>(takes.count());
      result.skipped_since_last = options.skipped_since_last;
      co_return result;
    };
  }
  // Waits until `n` runs have begun.
  bool wait_runs(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return journeys.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return journeys.size();
  }
};

inline std::shared_ptr<Scheduler> make_scheduler(base::Runtime& rt, FakeRuns& runs, std::uint32_t concurrency = 2,
                                                 FakeLaunch launch = {},
                                                 DesktopUser desktop = DesktopUser::off("desktop_user is not set in agent.toml"),
                                                 std::vector<std::string> apps = {}) {
  auto engines = std::make_shared<Engines>(rt.executor(), launch.launcher(), concurrency, std::move(desktop),
                                           std::move(apps));
  return std::make_shared<Scheduler>(rt.executor(), "instance-1", engines, concurrency, runs.runner(), *runs.time);
}

inline journey::RunnableJourney browser_journey(std::string name) {
  journey::RunnableJourney j;
  j.name = std::move(name);
  j.script_hash = "hash-" + j.name;
  j.revision = 4;
  j.target = journey::BrowserTarget{"https://example.test/", {}, std::nullopt};
  return j;
}

inline journey::RunnableJourney desktop_journey(std::string name, std::string app) {
  auto j = browser_journey(std::move(name));
  j.target = journey::DesktopTarget{std::move(app)};
  return j;
}

}  // namespace mvd::runner::testing

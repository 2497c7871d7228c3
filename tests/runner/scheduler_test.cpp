#include <gtest/gtest.h>

#include "base/async/task.h"
#include "runner/schedule.h"
#include "runner/scheduler.h"
#include "service_fakes.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeLaunch;
using testing::FakeRuns;
using testing::browser_journey;
using testing::desktop_journey;
using testing::make_scheduler;

std::vector<journey::RunResult> queued(Scheduler& s) {
  return s.with_results([](ResultQueue& q) { return std::vector<journey::RunResult>(q.entries().begin(), q.entries().end()); });
}

// Runs one scheduled run of the journey to its end, its flag set first as a tick does.
void run_once(base::Runtime& rt, const std::shared_ptr<Scheduler>& s, const journey::RunnableJourney& j,
              std::chrono::nanoseconds interval = 1s) {
  auto flag = s->running_flag(j.name);
  ASSERT_FALSE(flag->exchange(true));
  rt.block_on(run_scheduled(interval, s, std::make_shared<const journey::RunnableJourney>(j), flag));
  EXPECT_FALSE(flag->load()) << "the running flag is cleared on every path";
}

TEST(ScheduledRun, RunsAndQueuesWithTheSkippedCount) {
  base::Runtime rt(2);
  FakeRuns runs;
  auto s = make_scheduler(rt, runs);
  s->record_skip("login");
  s->record_skip("login");
  run_once(rt, s, browser_journey("login"));
  auto results = queued(*s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].journey, "login");
  EXPECT_EQ(results[0].result, journey::RunOutcome::passed);
  EXPECT_EQ(results[0].skipped_since_last, 2u);
  EXPECT_EQ(runs.skipped, std::vector<std::uint64_t>{2});
  EXPECT_EQ(s->skipped("login"), 0u);
  // The poster's wake-up is pending.
  EXPECT_TRUE(rt.block_on(base::with_timeout(s->results_ready().wait(), 1s)));
}

TEST(ScheduledRun, NoSlotWithinTheIntervalIsASkipWithoutResult) {
  base::Runtime rt(2);
  FakeRuns runs;
  auto s = make_scheduler(rt, runs, 1);
  auto held = s->run_slots().try_acquire();
  ASSERT_TRUE(held);
  run_once(rt, s, browser_journey("login"), 50ms);
  EXPECT_TRUE(queued(*s).empty());
  EXPECT_EQ(s->skipped("login"), 1u);
  EXPECT_EQ(runs.count(), 0u);
}

TEST(ScheduledRun, EngineErrorsBecomeErrorResultsThatCarryTheSkips) {
  base::Runtime rt(2);
  FakeRuns runs;
  FakeLaunch launch;
  launch.fail = "chromium did not start within 30s";
  auto s = make_scheduler(rt, runs, 2, launch, DesktopUser::account("u"), {"notepad"});
  s->record_skip("web");
  run_once(rt, s, browser_journey("web"));
  run_once(rt, s, desktop_journey("calc", "Calculator"));
  auto results = queued(*s);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].message, "browser: chromium did not start within 30s");
  EXPECT_EQ(results[0].result, journey::RunOutcome::error);
  EXPECT_EQ(results[0].skipped_since_last, 1u);
  EXPECT_EQ(results[0].revision, 4);
  EXPECT_EQ(results[0].script_hash, "hash-web");
  EXPECT_EQ(results[1].message, "desktop: desktop_apps of this runner does not list \"Calculator\"");
  EXPECT_EQ(s->skipped("web"), 0u);
}

TEST(ScheduledRun, BusyDesktopGivesTheSlotBackAndAddsASkip) {
  base::Runtime rt(2);
  FakeRuns runs;
  auto s = make_scheduler(rt, runs, 1, {}, DesktopUser::account("u"), {"*"});
  auto desktop = s->engines()->try_desktop();
  ASSERT_TRUE(desktop);
  s->record_skip("pad");
  s->record_skip("pad");
  run_once(rt, s, desktop_journey("pad", "notepad"), 50ms);
  EXPECT_TRUE(queued(*s).empty());
  EXPECT_EQ(s->skipped("pad"), 3u);
  EXPECT_TRUE(s->run_slots().try_acquire()) << "the slot was given back";
}

TEST(ScheduledRun, SecondJourneyWaitsForTheOnlySlot) {
  base::Runtime rt(2);
  FakeRuns runs;
  runs.takes = 100ms;
  auto s = make_scheduler(rt, runs, 1);
  rt.block_on([&]() -> base::Awaitable<void> {
    auto ex = co_await boost::asio::this_coro::executor;
    auto a = browser_journey("a"), b = browser_journey("b");
    auto fa = s->running_flag("a"), fb = s->running_flag("b");
    fa->store(true);
    fb->store(true);
    auto first = boost::asio::co_spawn(ex, run_scheduled(1s, s, std::make_shared<const journey::RunnableJourney>(a), fa),
                                       boost::asio::use_awaitable);
    co_await run_scheduled(1s, s, std::make_shared<const journey::RunnableJourney>(b), fb);
    co_await std::move(first);
  }());
  EXPECT_EQ(queued(*s).size(), 2u);
  ASSERT_EQ(runs.started.size(), 2u);
  EXPECT_GE(runs.started[1] - runs.started[0], 95ms) << "the second run waited for the slot";
}

TEST(Schedule, RunsOnThePhaseGridAndCountsTicksDuringALongRun) {
  base::Runtime rt(2);
  FakeRuns runs;
  runs.takes = 1200ms;  // longer than the interval: the next tick is a skip
  auto s = make_scheduler(rt, runs);
  const auto phase = start_offset("grid", "instance-1", 1s);
  const auto begun = std::chrono::system_clock::now();
  auto task = base::spawn_task(rt.executor(), schedule_journey(browser_journey("grid"), 1s, s));
  // The first run comes at the first tick after the start; the tick during it is
  // skipped and reported by the run after it.
  ASSERT_TRUE(runs.wait_runs(2));
  task.cancel();
  std::lock_guard lock(runs.mutex);
  EXPECT_EQ(runs.skipped[0], 0u);
  EXPECT_EQ(runs.skipped[1], 1u);
  EXPECT_GT(runs.started[0], begun);
  for (auto at : runs.started) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const auto after_tick = (ms - phase.count() % 1000 + 1000) % 1000;
    EXPECT_LT(after_tick, 500) << "a run began " << after_tick << " ms after the last tick of its grid";
  }
}

}  // namespace
}  // namespace mvd::runner

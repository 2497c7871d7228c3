#include <gtest/gtest.h>

#include "base/async/oneshot.h"
#include "base/async/task.h"
#include "base/time.h"
#include "runner/schedule.h"
#include "runner/scheduler.h"
#include "service_fakes.h"
#include "support/manual_time.h"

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

// Runs one scheduled run of the journey to its end, its running lock taken first as a
// tick does.
void run_once(base::Runtime& rt, const std::shared_ptr<Scheduler>& s, const journey::RunnableJourney& j,
              std::chrono::nanoseconds interval = 1s) {
  auto lock = s->running_lock(j.name);
  auto running = lock->try_lock();
  ASSERT_TRUE(running);
  rt.block_on(run_scheduled(interval, s, std::make_shared<const journey::RunnableJourney>(j), std::move(*running)));
  EXPECT_TRUE(lock->try_lock()) << "the running lock is given back on every path";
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

TEST(ScheduledRun, OptionsCarryTheStandardLimitsAndTheSkips) {
  const auto o = scheduled_run_options(3);
  EXPECT_EQ(o.max_timeout, 60s);
  EXPECT_EQ(o.max_wait, 10s);
  EXPECT_EQ(o.max_output, 65'536u);
  EXPECT_EQ(o.max_evidence, 2'097'152u);
  EXPECT_EQ(o.max_actions, 512u);
  EXPECT_EQ(o.skipped_since_last, 3u);
  EXPECT_FALSE(o.full_evidence);
  EXPECT_FALSE(o.stop_after_step);
}

// The runs and the scheduler read a clock the test moves, so the instants are exact
// whatever the machine's load.
struct ManualSchedule {
  test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00.250Z").value()};
  FakeRuns runs;
  base::Runtime rt{2};
  std::shared_ptr<Scheduler> scheduler;

  explicit ManualSchedule(std::chrono::milliseconds takes, std::uint32_t concurrency = 2) {
    runs.takes = takes;
    runs.time = &time;
    scheduler = make_scheduler(rt, runs, concurrency);
  }
  // Waits until `n` results are queued.
  bool wait_queued(std::size_t n) {
    for (;;) {
      if (queued(*scheduler).size() >= n) return true;
      if (!rt.block_on(base::with_timeout(scheduler->results_ready().wait(), 60s))) return false;
    }
  }
  std::vector<std::int64_t> started_ms() {
    std::lock_guard lock(runs.mutex);
    std::vector<std::int64_t> out;
    for (auto at : runs.started)
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    return out;
  }
};

TEST(ScheduledRun, SecondJourneyWaitsForTheOnlySlot) {
  ManualSchedule m(100ms, 1);
  auto& s = m.scheduler;
  std::vector<base::TaskHandle> tasks;
  for (const char* name : {"a", "b"}) {
    auto running = s->running_lock(name)->try_lock();
    ASSERT_TRUE(running);
    auto journey = std::make_shared<const journey::RunnableJourney>(browser_journey(name));
    tasks.push_back(base::spawn_task(m.rt.executor(), run_scheduled(1s, s, journey, std::move(*running))));
  }
  // One run holds the slot and sleeps 100 ms; the other waits up to its interval for it.
  ASSERT_TRUE(m.runs.wait_runs(1));
  ASSERT_TRUE(m.time.wait_for_sleepers(2));
  EXPECT_EQ(m.runs.count(), 1u);
  ASSERT_TRUE(m.time.advance_to_next());
  ASSERT_TRUE(m.runs.wait_runs(2));
  ASSERT_TRUE(m.time.wait_for_sleepers(1));
  ASSERT_TRUE(m.time.advance_to_next());
  ASSERT_TRUE(m.wait_queued(2));
  const auto started = m.started_ms();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1] - started[0], 100) << "the second run began when the first gave its slot back";
}

// One scheduled run, telling the test when it has ended.
base::Awaitable<void> run_and_tell(std::chrono::nanoseconds interval, std::shared_ptr<Scheduler> s,
                                   std::shared_ptr<const journey::RunnableJourney> j,
                                   base::AsyncLock::Guard running, base::OneShotSender<bool> ended) {
  co_await run_scheduled(interval, std::move(s), std::move(j), std::move(running));
  ended.send(true);
}

// With more run slots than turns to open a page, a run waits for a turn within its
// interval; one that gets none is a skip, counted for its next result, never a failure,
// and the runs that got a turn open and pass.
TEST(ScheduledRun, RunsWithoutATurnToOpenTheirPageAreSkipped) {
  ManualSchedule m(0ms, 4);
  m.runs.opening = 3000ms;  // a slow browser: each open holds its turn for 3 s
  auto& s = m.scheduler;
  std::vector<base::TaskHandle> tasks;
  auto start_run = [&](const char* name, std::chrono::nanoseconds interval) {
    auto running = s->running_lock(name)->try_lock();
    auto journey = std::make_shared<const journey::RunnableJourney>(browser_journey(name));
    auto [ended, end] = base::make_oneshot<bool>(m.rt.executor());
    tasks.push_back(
        base::spawn_task(m.rt.executor(), run_and_tell(interval, s, journey, std::move(*running), std::move(ended))));
    return std::move(end);
  };
  static_assert(kConcurrentPageOpens == 2);
  start_run("a", 1s);
  start_run("b", 1s);
  ASSERT_TRUE(m.runs.wait_runs(2));  // both took a turn and are opening
  auto c_end = start_run("c", 1s);
  start_run("d", 5s);
  // Two opens, and two runs waiting for a turn (until their intervals end).
  ASSERT_TRUE(m.time.wait_for_sleepers(4));
  EXPECT_EQ(m.runs.count(), 2u);

  const auto begun = m.time.now();
  // 1 s: c's interval is over before any open ended: skipped, its slot given back.
  m.time.advance(1s);
  ASSERT_TRUE(m.rt.block_on(base::with_timeout(c_end.recv(), 60s)));
  EXPECT_TRUE(s->running_lock("c")->try_lock());
  EXPECT_EQ(s->skipped("c"), 1u);
  EXPECT_EQ(m.runs.count(), 2u) << "a skipped run never begins";

  // 3 s: a and b are open and pass; d gets the turn a gave back and opens until 6 s.
  m.time.advance(2s);
  ASSERT_TRUE(m.runs.wait_runs(3));
  ASSERT_TRUE(m.wait_queued(2));
  ASSERT_TRUE(m.time.wait_for_sleeper_beyond(begun + 5s));
  m.time.advance(3s);
  ASSERT_TRUE(m.wait_queued(3));

  const auto results = queued(*s);
  ASSERT_EQ(results.size(), 3u);
  std::vector<std::string> names;
  for (const auto& r : results) {
    names.push_back(r.journey);
    EXPECT_EQ(r.result, journey::RunOutcome::passed) << r.journey;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
  const auto started = m.started_ms();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2] - started[0], 3000) << "d began its open when a turn came free";
  EXPECT_EQ(s->skipped("d"), 0u);
  EXPECT_TRUE(s->run_slots().try_acquire()) << "every slot was given back";
}

TEST(Schedule, RunsOnThePhaseGridAndCountsTicksDuringALongRun) {
  ManualSchedule m(1200ms);  // longer than the interval: the next tick is a skip
  const auto phase = start_offset("grid", "instance-1", 1s);
  const auto begun = m.time.utc_now();
  auto task = base::spawn_task(m.rt.executor(), schedule_journey(browser_journey("grid"), 1s, m.scheduler));
  // The first run comes at the first tick after the start.
  ASSERT_TRUE(m.time.wait_for_sleepers(1));
  ASSERT_TRUE(m.time.advance_to_next());
  ASSERT_TRUE(m.runs.wait_runs(1));
  // The run sleeps 1200 ms and the schedule waits for its next tick, 1000 ms on.
  ASSERT_TRUE(m.time.wait_for_sleepers(2));
  ASSERT_TRUE(m.time.advance_to_next());
  // That tick found the run still going: a skip. The run ends 200 ms later.
  ASSERT_TRUE(m.time.wait_for_sleepers(2));
  EXPECT_EQ(m.scheduler->skipped("grid"), 1u);
  ASSERT_TRUE(m.time.advance_to_next());
  ASSERT_TRUE(m.wait_queued(1));
  // The next tick starts the second run, which reports the skip.
  ASSERT_TRUE(m.time.wait_for_sleepers(1));
  ASSERT_TRUE(m.time.advance_to_next());
  ASSERT_TRUE(m.runs.wait_runs(2));
  task.cancel();
  {
    std::lock_guard lock(m.runs.mutex);
    EXPECT_EQ(m.runs.skipped, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_GT(m.runs.started[0], begun);
  }
  const auto started = m.started_ms();
  ASSERT_EQ(started.size(), 2u);
  for (auto ms : started) EXPECT_EQ((ms - phase.count() % 1000 + 1000) % 1000, 0) << "a run began off its grid at " << ms;
  EXPECT_EQ(started[1] - started[0], 2000) << "the tick during the first run was skipped";
}

}  // namespace
}  // namespace mvd::runner

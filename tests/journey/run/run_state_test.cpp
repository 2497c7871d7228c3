/*
 * Checks RunState, the shared record of how a run ends. The first stored end reason wins, reaching
 * the deadline counts as an end, refused hosts are collected, and rearm clears everything for a
 * new deadline. unless_run_ends races an awaitable against the run's end and its deadline; the
 * last two tests drive it on a two-thread base::Runtime.
 */
#include "journey/run/run_state.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "base/async/runtime.h"

namespace mvd::journey {
namespace {

using namespace std::chrono_literals;

TEST(RunState, FirstReasonWins) {
  auto s = RunState::make(30s);
  EXPECT_FALSE(s->is_over());
  EXPECT_TRUE(s->finish(RunEnd{"first", 3, false, RunOutcome::failed}));
  // After the first finish, later finish and time_out calls return false and change nothing.
  EXPECT_FALSE(s->finish(RunEnd{"second", 4, false, RunOutcome::error}));
  EXPECT_FALSE(s->time_out(9));
  EXPECT_TRUE(s->is_over());
  EXPECT_EQ(s->end_reason(), (RunEnd{"first", 3, false, RunOutcome::failed}));
}

TEST(RunState, AtTheDeadlineAskingTimesTheRunOut) {
  auto s = RunState::make(0s);
  // Asking is_over at or past the deadline stores the timeout reason, with no line.
  EXPECT_TRUE(s->is_over());
  EXPECT_EQ(s->end_reason(), (RunEnd{"timeout: the run did not finish within 0s", std::nullopt, false, RunOutcome::failed}));
}

TEST(RunState, TimeoutMessagesUseTheShortestNumber) {
  struct Case { std::chrono::nanoseconds t; const char* want; };
  // Seconds are written with the fewest digits needed: 1500 ms is "1.5" and 100 ns is "0.0000001".
  const Case cases[] = {{60s, "60"}, {30s, "30"}, {1500ms, "1.5"}, {250ms, "0.25"}, {100ns, "0.0000001"}};
  for (const auto& c : cases)
    EXPECT_EQ(timeout_message(c.t), std::string("timeout: the run did not finish within ") + c.want + "s");
}

TEST(RunState, ReplaceEndStoresWithoutEndingTheRun) {
  auto s = RunState::make(30s);
  s->replace_end(RunEnd{"x", std::nullopt, false, RunOutcome::error});
  EXPECT_FALSE(s->is_over());
  EXPECT_TRUE(s->end_reason());
}

TEST(RunState, BlockedHostsKeepFirstRefusalOrder) {
  auto s = RunState::make(30s);
  for (const char* h : {"b.test", "a.test", "b.test", "c.test"}) s->note_blocked_host(h);
  // blocked_hosts returns a copy with duplicates dropped and first order kept. Notes made later do
  // not appear in it.
  const auto copy = s->blocked_hosts();
  s->note_blocked_host("d.test");
  EXPECT_EQ(copy, (std::vector<std::string>{"b.test", "a.test", "c.test"}));
}

TEST(RunState, RearmStartsOver) {
  auto s = RunState::make(30s);
  // rearm returns false on a run still going and true on one that had ended, which it reopens.
  EXPECT_FALSE(s->rearm(30s));
  s->note_blocked_host("a.test");
  s->finish(RunEnd{"x", std::nullopt, false, RunOutcome::error});
  EXPECT_TRUE(s->rearm(30s));
  EXPECT_FALSE(s->is_over());
  EXPECT_FALSE(s->end_reason());
  EXPECT_TRUE(s->blocked_hosts().empty());
}

TEST(RunState, HugeTimeoutsSaturate) {
  auto s = RunState::make(std::chrono::nanoseconds::max());
  EXPECT_FALSE(s->is_over());
  // A deadline beyond the clock's range is clamped instead of wrapping.
  EXPECT_GT(s->deadline(), std::chrono::steady_clock::now() + 24h * 365 * 100);
}

TEST(RunState, ConcurrentFinishesStoreExactlyOne) {
  auto s = RunState::make(30s);
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { stored += s->finish(RunEnd{std::to_string(i), std::nullopt, false, RunOutcome::error}); });
  for (auto& t : threads) t.join();
  // Eight threads race, and exactly one finish reports that it stored.
  EXPECT_EQ(stored.load(), 1);
}

TEST(RunState, EndedWakesEveryWaiterWhenTheRunEnds) {
  base::Runtime rt(2);
  auto s = RunState::make(1h);
  // Three waits at once; each answers whether the run ended before its own hour.
  std::vector<std::future<bool>> waits;
  for (int i = 0; i < 3; ++i)
    waits.push_back(base::spawn_future(rt.executor(), [](std::shared_ptr<RunState> s) -> base::Awaitable<bool> {
      // unless_run_ends gives a falsy result when the run ends first, so each wait yields true
      // after the finish from the other thread.
      co_return !co_await unless_run_ends(*s, base::sleep_for(1h));
    }(s)));
  std::thread([s] { s->finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error}); }).join();
  for (auto& wait : waits) EXPECT_TRUE(wait.get());
  // A run that has ended answers at once.
  EXPECT_TRUE(rt.block_on([](std::shared_ptr<RunState> s) -> base::Awaitable<bool> {
    co_return !co_await unless_run_ends(*s, base::sleep_for(1h));
  }(s)));
}

TEST(RunState, EndedTimesTheRunOutAtItsDeadline) {
  base::Runtime rt(2);
  auto s = RunState::make(1h);
  // Moves the deadline to 30 ms from now.
  s->rearm(30ms);  // a moved deadline counts
  auto outcome = rt.block_on([](std::shared_ptr<RunState> s) -> base::Awaitable<StepOutcome<int>> {
    co_return co_await unless_run_ends(*s, []() -> base::Awaitable<StepOutcome<int>> {
      co_await base::sleep_for(1h);
      co_return 1;
    }());
  }(s));
  ASSERT_FALSE(outcome);
  // At the deadline the operation yields an Aborted error, and the run stores the timeout written
  // as "0.03s".
  EXPECT_EQ(outcome.error().kind, StepError::Kind::Aborted);
  EXPECT_EQ(s->end_reason(), (RunEnd{"timeout: the run did not finish within 0.03s", std::nullopt, false, RunOutcome::failed}));
  // An operation that ends first keeps its value and leaves the run going.
  s->rearm(1h);
  auto quick = rt.block_on(unless_run_ends(*s, []() -> base::Awaitable<StepOutcome<int>> { co_return 7; }()));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick.value(), 7);
  EXPECT_FALSE(s->end_reason());
}

}  // namespace
}  // namespace mvd::journey

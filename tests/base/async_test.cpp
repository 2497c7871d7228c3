#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/async/blocking_call.h"
#include "base/async/channel.h"
#include "base/async/deadline.h"
#include "base/async/doorbell.h"
#include "base/async/oneshot.h"
#include "base/async/runtime.h"
#include "base/async/semaphore.h"
#include "base/async/task.h"
#include "support/manual_time.h"

namespace mvd::base {
namespace {

using namespace std::chrono_literals;

// Sets a flag when the frame that holds it is destroyed, to see abandoned waits released.
struct DropFlag {
  std::atomic<bool>* flag;
  ~DropFlag() { flag->store(true); }
};

TEST(Channel, DeliversInOrderAndEndsAfterDrainingOnceSendersGo) {
  Runtime rt(2);
  auto got = rt.block_on([&]() -> Awaitable<std::vector<int>> {
    auto [tx, rx] = make_channel<int>(co_await asio::this_coro::executor);
    auto copy = tx;
    tx.send(1);
    copy.send(2);
    tx.send(3);
    tx.reset();
    copy.reset();
    std::vector<int> items;
    while (auto item = co_await rx.recv()) items.push_back(*item);
    items.push_back(co_await rx.recv() ? 1 : -1);  // stays ended
    co_return items;
  }());
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, -1}));
}

TEST(Channel, SendFailsOnceTheReceiverHasGone) {
  Runtime rt(1);
  auto [tx, rx] = make_channel<std::string>(rt.executor());
  EXPECT_TRUE(tx.send("a"));
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send("b"));
}

TEST(Channel, ManyThreadsSendWhileACoroutineReceives) {
  Runtime rt(2);
  auto [tx, rx] = make_channel<int>(rt.executor());
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([sender = tx] {
      for (int i = 0; i < kEach; ++i) sender.send(i);
    });
  }
  tx.reset();
  auto count = rt.block_on([&rx]() -> Awaitable<int> {
    int n = 0;
    while (co_await rx.recv()) ++n;
    co_return n;
  }());
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(count, kThreads * kEach);
}

TEST(Channel, AWaitingReceiveCanBeAbandoned) {
  Runtime rt(2);
  std::atomic<bool> released{false};
  auto [tx, rx] = make_channel<int>(rt.executor());
  auto ended = rt.block_on([&]() -> Awaitable<bool> {
    auto wait = [&]() -> Awaitable<std::optional<int>> {
      DropFlag flag{&released};
      co_return co_await rx.recv();
    };
    co_return (co_await with_timeout(wait(), 20ms)).has_value();
  }());
  EXPECT_FALSE(ended);
  EXPECT_TRUE(released);
  // The channel still wakes its receiver after an abandoned wait.
  std::thread late([tx = tx] {
    std::this_thread::sleep_for(10ms);
    tx.send(7);
  });
  auto later = rt.block_on(rx.recv());
  late.join();
  EXPECT_EQ(later, 7);
}

TEST(Doorbell, StillWakesAfterAnAbandonedWait) {
  Runtime rt(2);
  Doorbell bell(rt.executor());
  EXPECT_FALSE(rt.block_on(with_timeout(bell.wait(), 5ms)));  // abandoned: nothing rang
  // A wait may end spuriously after that; what matters is that a ring is never lost.
  std::thread([&bell] { bell.ring(); }).join();
  EXPECT_TRUE(rt.block_on(with_timeout(bell.wait(), 10s)));
  std::thread([&bell] { bell.ring(); }).join();
  EXPECT_TRUE(rt.block_on(with_timeout(bell.wait(), 10s)));
}

TEST(Doorbell, RingsDuringTeardownAreHarmless) {
  // Frames still waiting when the runtime goes are destroyed with it; a sender in one
  // of them rings a channel whose waiter is being torn down at the same moment.
  auto rt = std::make_unique<Runtime>(2);
  auto [tx, rx] = make_channel<int>(rt->executor());
  spawn_detached(rt->executor(), [](Receiver<int> rx) -> Awaitable<void> {
    while (co_await rx.recv()) {
    }
  }(std::move(rx)));
  spawn_detached(rt->executor(), [](Sender<int> tx) -> Awaitable<void> {
    co_await sleep_for(std::chrono::hours(1));
    tx.send(1);
  }(std::move(tx)));
  rt.reset();
  SUCCEED();
}

TEST(OneShot, CarriesOneValueOrReportsTheSenderGone) {
  Runtime rt(2);
  auto [value, dropped] = rt.block_on([]() -> Awaitable<std::pair<std::optional<int>, std::optional<int>>> {
    auto executor = co_await asio::this_coro::executor;
    auto [tx1, rx1] = make_oneshot<int>(executor);
    std::thread([tx = std::move(tx1)]() mutable { tx.send(42); }).detach();
    auto first = co_await rx1.recv();
    auto [tx2, rx2] = make_oneshot<int>(executor);
    { auto gone = std::move(tx2); }
    auto second = co_await rx2.recv();
    co_return std::pair{first, second};
  }());
  EXPECT_EQ(value, 42);
  EXPECT_EQ(dropped, std::nullopt);
}

TEST(OneShot, SendReportsAReceiverThatStoppedWaiting) {
  Runtime rt(1);
  auto [tx, rx] = make_oneshot<int>(rt.executor());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(tx.send(1));
}

TEST(BlockingCall, APlainThreadGetsTheReplyOfACoroutine) {
  Runtime rt(2);
  using Doubling = Call<int, int>;
  auto [tx, rx] = make_channel<Doubling>(rt.executor());
  auto server = spawn_task(rt.executor(), [](Receiver<Doubling> calls) -> Awaitable<void> {
    while (auto call = co_await calls.recv()) {
      if (call->request < 0) continue;  // dropped unanswered
      call->reply.send(call->request * 2);
    }
  }(std::move(rx)));
  std::optional<int> answer, unanswered;
  std::thread script([&, tx = tx] {
    answer = call_blocking(tx, 21);
    unanswered = call_blocking(tx, -1);
  });
  script.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(unanswered, std::nullopt);
  server.cancel();
}

TEST(BlockingCall, FailsAtOnceWhenNobodyServes) {
  Runtime rt(1);
  auto [tx, rx] = make_channel<Call<int, int>>(rt.executor());
  { auto gone = std::move(rx); }
  EXPECT_EQ(call_blocking(tx, 1), std::nullopt);
}

TEST(AsyncLock, ServesWaitersInArrivalOrder) {
  Runtime rt(3);
  // Everything runs on one strand, whose handlers run in the order they were queued: a
  // waiter spawned before a yield has queued for the lock before the test goes on.
  auto strand = asio::make_strand(rt.executor());
  auto order = spawn_future(strand, []() -> Awaitable<std::vector<int>> {
    auto executor = co_await asio::this_coro::executor;
    AsyncLock lock(executor);
    std::vector<int> order;
    std::mutex order_mutex;
    auto held = co_await lock.lock();
    auto [done_tx, done_rx] = make_channel<int>(executor);
    for (int i = 0; i < 5; ++i) {
      spawn_detached(executor, [](AsyncLock& lock, std::vector<int>& order, std::mutex& m, int i,
                                  Sender<int> done) -> Awaitable<void> {
        auto guard = co_await lock.lock();
        {
          std::lock_guard g(m);
          order.push_back(i);
        }
        done.send(i);
      }(lock, order, order_mutex, i, done_tx));
      co_await asio::post(executor, asio::use_awaitable);  // waiter i queues before waiter i+1
    }
    done_tx.reset();
    EXPECT_FALSE(lock.try_lock().has_value());
    held.release();
    while (co_await done_rx.recv()) {
    }
    EXPECT_TRUE(lock.try_lock().has_value());
    co_return order;
  }()).get();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Semaphore, TimedAcquireGivesUpWithoutTakingAPermit) {
  Runtime rt(2);
  auto outcome = rt.block_on([]() -> Awaitable<std::vector<bool>> {
    Semaphore slots(co_await asio::this_coro::executor, 2);
    std::vector<bool> got;
    auto a = co_await slots.acquire_for(50ms);
    auto b = co_await slots.acquire_for(50ms);
    auto c = co_await slots.acquire_for(20ms);  // none left: times out
    got = {a.has_value(), b.has_value(), c.has_value()};
    a.reset();
    auto d = co_await slots.acquire_for(20ms);  // the freed permit, and only that one
    auto e = slots.try_acquire();
    got.push_back(d.has_value());
    got.push_back(e.has_value());
    co_return got;
  }());
  EXPECT_EQ(outcome, (std::vector<bool>{true, true, false, true, false}));
}

// Timed on a clock of the caller's: the wait gives up at the limit's instant and not
// before, takes no permit then, and takes one that frees up within the limit.
TEST(Semaphore, TimedAcquireOnTheCallersClock) {
  Runtime rt(2);
  mvd::test::ManualTime time{UtcTime{}};
  Semaphore slots(rt.executor(), 1);
  auto held = slots.try_acquire();
  ASSERT_TRUE(held);
  auto given_up = spawn_future(rt.executor(), slots.acquire_for(1s, time));
  ASSERT_TRUE(time.wait_for_sleepers(1));
  time.advance(999ms);
  EXPECT_EQ(given_up.wait_for(0s), std::future_status::timeout) << "gave up before its limit";
  time.advance(1ms);
  EXPECT_FALSE(given_up.get().has_value());

  auto taken = spawn_future(rt.executor(), slots.acquire_for(1s, time));
  ASSERT_TRUE(time.wait_for_sleepers(1));
  held.reset();
  auto permit = taken.get();
  EXPECT_TRUE(permit.has_value());
  EXPECT_FALSE(slots.try_acquire().has_value()) << "the given-up wait left a permit behind";
}

TEST(Deadline, TheFirstToEndWinsAndTheLoserIsReleased) {
  Runtime rt(2);
  struct Case {
    std::chrono::milliseconds op, limit;
    bool wins;
  };
  const Case cases[] = {{1ms, 2s, true}, {5s, 20ms, false}};
  for (const auto& c : cases) {
    std::atomic<bool> released{false};
    auto value = rt.block_on([&]() -> Awaitable<std::optional<int>> {
      auto op = [&]() -> Awaitable<int> {
        DropFlag flag{&released};
        co_await sleep_for(c.op);
        co_return 5;
      };
      co_return co_await with_timeout(op(), c.limit);
    }());
    EXPECT_EQ(value.has_value(), c.wins) << c.op.count();
    EXPECT_TRUE(released);
  }
}

TEST(Deadline, AnOperationThatFailsEndsTheRaceAtOnce) {
  Runtime rt(2);
  // The deadline lies beyond any test's run: waiting for it would hang the test.
  EXPECT_THROW(rt.block_on([]() -> Awaitable<bool> {
    co_return co_await with_timeout([]() -> Awaitable<void> {
      throw std::runtime_error("broken");
      co_return;
    }(), 24h);
  }()),
               std::runtime_error);
}

TEST(Deadline, VoidOperationsReportWhetherTheyFinished) {
  Runtime rt(2);
  auto flags = rt.block_on([]() -> Awaitable<std::pair<bool, bool>> {
    bool quick = co_await with_timeout(sleep_for(1ms), 5s);
    bool slow = co_await with_timeout(sleep_for(5s), 10ms);
    co_return std::pair{quick, slow};
  }());
  EXPECT_TRUE(flags.first);
  EXPECT_FALSE(flags.second);
}

TEST(Deadline, NestedRacesCancelTheInnerOperation) {
  Runtime rt(2);
  std::atomic<bool> released{false};
  auto outer = rt.block_on([&]() -> Awaitable<bool> {
    auto inner = [&]() -> Awaitable<void> {
      DropFlag flag{&released};
      co_await with_timeout(sleep_for(10s), 20s);
    };
    co_return co_await with_timeout(inner(), 20ms);
  }());
  EXPECT_FALSE(outer);
  EXPECT_TRUE(released);
}

TEST(Task, CancellingTheHandleAbandonsTheTask) {
  Runtime rt(2);
  std::atomic<bool> released{false};
  auto [done_tx, done_rx] = make_oneshot<int>(rt.executor());
  auto handle = spawn_task(rt.executor(), [](std::atomic<bool>& released, OneShotSender<int> done) -> Awaitable<void> {
    // Declared first, so it goes (unsent) last, after the flag: the test wakes on it.
    auto keep = std::move(done);
    DropFlag flag{&released};
    co_await sleep_for(1h);
  }(released, std::move(done_tx)));
  handle.cancel();
  auto result = rt.block_on(done_rx.recv());
  EXPECT_EQ(result, std::nullopt);
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace mvd::base

// Races whose two sides end at the same moment, many at once on several threads, and
// races whose caller is cancelled while they end: the cases where the start, the
// completion and the cancellation of a race cross threads. Run under AddressSanitizer,
// a frame freed too early shows here.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "base/async/task.h"

namespace mvd::base {
namespace {

using namespace std::chrono_literals;

// Tells the test thread when the frame that holds it is gone.
struct Released {
  std::shared_ptr<std::promise<void>> done;
  ~Released() { done->set_value(); }
};

TEST(Deadline, RacesEndingTogetherStayServiceableUnderLoad) {
  Runtime rt(4);
  constexpr int kRounds = 40;
  constexpr int kRaces = 48;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::future<bool>> results;
    results.reserve(kRaces);
    for (int i = 0; i < kRaces; ++i) {
      // Operation and deadline both due now or within a millisecond, in every pairing.
      const auto op_delay = std::chrono::microseconds((i % 3) * 500);
      const auto limit = std::chrono::microseconds(((i / 3) % 3) * 500);
      results.push_back(spawn_future(rt.executor(), [](auto op_delay, auto limit) -> Awaitable<bool> {
        co_return co_await with_timeout(sleep_for(op_delay), limit);
      }(op_delay, limit)));
    }
    int finished = 0;
    for (auto& result : results) finished += result.get() ? 1 : 0;
    // Races with a zero delay and a later deadline always finish; nothing else is fixed.
    EXPECT_GE(finished, kRaces / 9 - 1) << "round " << round;
  }
}

TEST(Deadline, ACallerCancelledWhileItsRaceEndsIsReleased) {
  Runtime rt(4);
  constexpr int kRounds = 40;
  constexpr int kRaces = 32;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::future<void>> released;
    std::vector<TaskHandle> handles;
    for (int i = 0; i < kRaces; ++i) {
      auto done = std::make_shared<std::promise<void>>();
      released.push_back(done->get_future());
      const auto op_delay = std::chrono::microseconds((i % 4) * 250);
      handles.push_back(spawn_task(rt.executor(), [](auto done, auto op_delay) -> Awaitable<void> {
        Released guard{std::move(done)};
        co_await with_timeout(sleep_for(op_delay), 500us);
        co_await with_timeout(sleep_for(1h), 1h);
      }(std::move(done), op_delay)));
    }
    // Cancelled at once, while the first race ends or during the second: either way
    // the task is abandoned and its frame released.
    for (auto& handle : handles) handle.cancel();
    for (auto& one : released) one.get();
  }
}

}  // namespace
}  // namespace mvd::base

#pragma once
// A clock that stands still until the test moves it. Sleepers register themselves, so a
// test can wait until the code under test has reached its wait, then move the time past
// it: instants, not the machine's speed, decide what happens.

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "base/async/clock.h"
#include "base/async/doorbell.h"
#include "base/async/runtime.h"

namespace mvd::test {

class ManualTime final : public base::TimeSource {
 public:
  // Starts at `utc`; the steady time starts far from its epoch so that spans before it hold.
  explicit ManualTime(base::UtcTime utc) : steady_(base::MonoTime{} + std::chrono::hours(24 * 365)), utc_(utc) {}

  base::MonoTime now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  base::UtcTime utc_now() const override {
    std::lock_guard lock(mutex_);
    return utc_;
  }

  base::Awaitable<void> sleep_until(base::MonoTime when) override {
    auto sleeper = std::make_shared<Sleeper>(co_await boost::asio::this_coro::executor, when);
    {
      std::lock_guard lock(mutex_);
      if (steady_ >= when) co_return;
      sleepers_.push_back(sleeper);
    }
    changed_.notify_all();
    struct Leave {
      ManualTime& time;
      std::shared_ptr<Sleeper> sleeper;
      ~Leave() {
        {
          std::lock_guard lock(time.mutex_);
          std::erase(time.sleepers_, sleeper);
        }
        time.changed_.notify_all();
      }
    } leave{*this, sleeper};
    for (;;) {
      co_await sleeper->bell.wait();
      std::lock_guard lock(mutex_);
      if (steady_ >= when) co_return;
    }
  }

  // Moves both clocks on and wakes every sleeper whose instant has come.
  void advance(std::chrono::nanoseconds span) {
    std::vector<std::shared_ptr<Sleeper>> due;
    {
      std::lock_guard lock(mutex_);
      steady_ += span;
      utc_ += span;
      for (const auto& s : sleepers_)
        if (s->when <= steady_) due.push_back(s);
    }
    for (const auto& s : due) s->bell.ring();
  }

  // Moves the time to the earliest sleeper's instant; false when nobody sleeps.
  bool advance_to_next() {
    std::chrono::nanoseconds span{};
    {
      std::lock_guard lock(mutex_);
      if (sleepers_.empty()) return false;
      auto next = std::min_element(sleepers_.begin(), sleepers_.end(),
                                   [](const auto& a, const auto& b) { return a->when < b->when; });
      span = std::max(std::chrono::nanoseconds::zero(), (*next)->when - steady_);
    }
    advance(span);
    return true;
  }

  // Blocks until at least `count` tasks sleep on this clock for an instant still to come;
  // false if that never happens within `patience` (a guard against a hung test, not a
  // bound on speed). A sleeper the last move woke is no longer counted.
  bool wait_for_sleepers(std::size_t count, std::chrono::seconds patience = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] {
      return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                                    [&](const auto& s) { return s->when > steady_; })) >= count;
    });
  }

  // Blocks until some task sleeps for an instant after `instant`; false as above.
  bool wait_for_sleeper_beyond(base::MonoTime instant, std::chrono::seconds patience = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] {
      return std::any_of(sleepers_.begin(), sleepers_.end(), [&](const auto& s) { return s->when > instant; });
    });
  }

  // The instant of the earliest sleeper; the current time when nobody sleeps.
  base::MonoTime next_wake() const {
    std::lock_guard lock(mutex_);
    base::MonoTime next = steady_;
    bool any = false;
    for (const auto& s : sleepers_) {
      if (!any || s->when < next) next = s->when;
      any = true;
    }
    return next;
  }

 private:
  struct Sleeper {
    Sleeper(base::Executor executor, base::MonoTime when) : bell(std::move(executor)), when(when) {}
    base::Doorbell bell;
    base::MonoTime when;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  base::MonoTime steady_;
  base::UtcTime utc_;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

// Runs the task on a strand of the runtime and moves `time` over `pauses` of its pauses,
// each once `sleepers` tasks sleep on the clock for an instant to come (a pause raced
// against the end of a run is two: the pause and the run's deadline), then answers what
// the task gave. Nothing when the task pauses fewer times, or more: then it waits on
// another clock, or on nothing. The patience is a guard against a hung test, not a bound
// on speed.
template <class T>
std::optional<T> run_over_pauses(base::Runtime& rt, ManualTime& time, int pauses, base::Awaitable<T> task,
                                 std::size_t sleepers = 2) {
  auto done = base::spawn_future(boost::asio::make_strand(rt.executor()), std::move(task));
  for (int i = 0; i < pauses; ++i) {
    if (!time.wait_for_sleepers(sleepers)) return std::nullopt;
    time.advance_to_next();
  }
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return done.get();
}

}  // namespace mvd::test

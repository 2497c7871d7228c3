/*
 * Holds the end-of-run state that every actor of a run shares: the deadline, the first reason the
 * run ended, the hosts the guard refused, and the doorbells of coroutines waiting for the end.
 * Each of these has its own mutex, while the ended flag is atomic so that checks need no lock.
 * `finish` and `rearm` ring every waiter so that it rechecks the flag or the moved deadline.
 * `ended()` and `is_over()` time the run out themselves once the clock passes the deadline, so
 * nobody has to call `finish` for a deadline.
 */
#include "journey/run/run_state.h"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>

#include "base/number_format.h"

namespace mvd::journey {

std::string timeout_message(std::chrono::nanoseconds timeout) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // Whole seconds plus the nanosecond remainder: 1'500'000'000ns gives 1 + 0.5 = 1.5.
  const double value = static_cast<double>(secs.count()) + static_cast<double>((timeout - secs).count()) / 1e9;
  return fmt::format("timeout: the run did not finish within {}s", base::format_double_plain(value));
}

RunState::RunState(std::chrono::nanoseconds timeout, base::TimeSource& time)
    : time_(&time), deadline_(base::saturating_add(time.now(), timeout)), timeout_(timeout) {}

bool RunState::rearm(std::chrono::nanoseconds timeout) {
  {
    std::lock_guard guard(deadline_lock_);
    deadline_ = base::saturating_add(time_->now(), timeout);
    timeout_ = timeout;
  }
  {
    std::lock_guard guard(end_lock_);
    end_reason_.reset();
  }
  {
    std::lock_guard guard(hosts_lock_);
    blocked_hosts_.clear();
  }
  // The flag is cleared only after the reason and the hosts, and its old value is the answer.
  const bool was_ended = ended_.exchange(false);
  wake_waiters();  // the deadline has moved
  return was_ended;
}

bool RunState::finish(RunEnd end) {
  bool stored = false;
  {
    std::lock_guard guard(end_lock_);
    // The flag is set even when a reason is already stored, so a later call keeps the first reason
    // but still rings the waiters.
    ended_.exchange(true);
    if (!end_reason_) {
      end_reason_ = std::move(end);
      stored = true;
    }
  }
  wake_waiters();
  return stored;
}

void RunState::wake_waiters() {
  // Rung outside the lock: a waiter that wakes at once leaves the list under that lock.
  std::vector<std::shared_ptr<base::Doorbell>> bells;
  {
    std::lock_guard guard(waiters_lock_);
    bells = waiters_;
  }
  for (const auto& bell : bells) bell->ring();
}

base::Awaitable<void> RunState::ended() {
  auto bell = std::make_shared<base::Doorbell>(co_await boost::asio::this_coro::executor);
  {
    std::lock_guard guard(waiters_lock_);
    waiters_.push_back(bell);
  }
  // Its destructor takes the bell off the list whenever the coroutine's frame goes, whether it
  // returns or is cancelled.
  struct Leave {
    RunState& state;
    std::shared_ptr<base::Doorbell> bell;
    ~Leave() {
      std::lock_guard guard(state.waiters_lock_);
      std::erase(state.waiters_, bell);
    }
  } leave{*this, bell};
  for (;;) {
    if (ended_.load()) co_return;
    const auto deadline = this->deadline();
    if (time_->now() >= deadline) {
      // A reason stored earlier keeps its place; this only adds the time-out when none is there.
      time_out(std::nullopt);
      co_return;
    }
    // Woken by the end, by a moved deadline, or by the deadline itself.
    auto woken = base::race_until(bell->wait(), time_->sleep_until(deadline));
    (void)co_await std::move(woken);
  }
}

bool RunState::is_over() {
  if (ended_.load()) return true;
  if (time_->now() < deadline()) return false;
  time_out(std::nullopt);
  return true;
}

bool RunState::time_out(std::optional<std::uint32_t> line) {
  std::chrono::nanoseconds timeout;
  {
    std::lock_guard guard(deadline_lock_);
    timeout = timeout_;
  }
  // Not a stop, and failed rather than error; the answer is `finish`'s, so false when an earlier
  // reason won.
  return finish(RunEnd{timeout_message(timeout), line, false, RunOutcome::failed});
}

void RunState::replace_end(RunEnd end) {
  // Unlike `finish`, this overwrites any stored reason and neither sets the flag nor rings the
  // waiters.
  std::lock_guard guard(end_lock_);
  end_reason_ = std::move(end);
}

std::optional<RunEnd> RunState::end_reason() const {
  std::lock_guard guard(end_lock_);
  return end_reason_;
}

base::MonoTime RunState::deadline() const {
  std::lock_guard guard(deadline_lock_);
  return deadline_;
}

void RunState::note_blocked_host(std::string host) {
  std::lock_guard guard(hosts_lock_);
  // A linear search keeps hosts in first-seen order, each only once.
  if (std::find(blocked_hosts_.begin(), blocked_hosts_.end(), host) == blocked_hosts_.end())
    blocked_hosts_.push_back(std::move(host));
}

std::vector<std::string> RunState::blocked_hosts() const {
  std::lock_guard guard(hosts_lock_);
  return blocked_hosts_;
}

}  // namespace mvd::journey

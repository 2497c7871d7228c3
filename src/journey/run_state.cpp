/*
 * Holds the shared run state behind three mutexes and one atomic flag. The deadline with its
 * time-out, the end reason and the blocked hosts each have their own lock. `ended_` lets `is_over`
 * answer without locking. `time_out` and `is_over` both go through `finish`, so only the first end
 * reason is stored. `rearm` resets all four for the next piece of work.
 */
#include "journey/run_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/number_format.h"

namespace mvd::journey {

std::string timeout_message(std::chrono::nanoseconds timeout) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // Whole seconds plus the remainder in nanoseconds; 1500 ms gives 1 + 0.5 and the text "1.5s".
  const double value = static_cast<double>(secs.count()) + static_cast<double>((timeout - secs).count()) / 1e9;
  return fmt::format("timeout: the run did not finish within {}s", base::format_double_plain(value));
}

RunState::RunState(std::chrono::nanoseconds timeout)
    : deadline_(base::saturating_add(std::chrono::steady_clock::now(), timeout)), timeout_(timeout) {}

bool RunState::rearm(std::chrono::nanoseconds timeout) {
  {
    std::lock_guard guard(deadline_lock_);
    deadline_ = base::saturating_add(std::chrono::steady_clock::now(), timeout);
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
  // exchange returns the previous flag, which is the answer to whether the run had ended.
  return ended_.exchange(false);
}

bool RunState::finish(RunEnd end) {
  std::lock_guard guard(end_lock_);
  // The flag is set even when a reason is already stored, so the run counts as over either way.
  ended_.exchange(true);
  if (end_reason_) return false;
  end_reason_ = std::move(end);
  return true;
}

bool RunState::is_over() {
  if (ended_.load()) return true;
  const auto now = std::chrono::steady_clock::now();
  // The deadline is read under its lock because `rearm` can move it.
  if (now < deadline()) return false;
  time_out(std::nullopt);
  return true;
}

bool RunState::time_out(std::optional<std::uint32_t> line) {
  std::chrono::nanoseconds timeout;
  {
    std::lock_guard guard(deadline_lock_);
    timeout = timeout_;
  }
  return finish(RunEnd{timeout_message(timeout), line, false, RunOutcome::failed});
}

// Overwrites any stored reason and leaves `ended_` as it is.
void RunState::replace_end(RunEnd end) {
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
  // A linear search keeps hosts in first-seen order without duplicates.
  if (std::find(blocked_hosts_.begin(), blocked_hosts_.end(), host) == blocked_hosts_.end())
    blocked_hosts_.push_back(std::move(host));
}

std::vector<std::string> RunState::blocked_hosts() const {
  std::lock_guard guard(hosts_lock_);
  return blocked_hosts_;
}

}  // namespace mvd::journey

#pragma once
// The state every actor of a running journey shares: is the run over, why did it end
// (the first reason wins), when must it end, and which hosts the guard refused. A wait
// gives way to the run's end by racing against `ended()`, which also times the run out
// when its deadline comes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async/clock.h"
#include "base/async/deadline.h"
#include "base/async/doorbell.h"
#include "base/time.h"
#include "journey/model/run_result.h"
#include "journey/model/step_error.h"
#include "journey/verbs/run_life.h"

namespace mvd::journey {

struct RunEnd {
  std::string message;
  std::optional<std::uint32_t> line;
  bool stopped = false;
  RunOutcome outcome = RunOutcome::error;

  friend bool operator==(const RunEnd&, const RunEnd&) = default;
};

// "timeout: the run did not finish within {}s" with the time-out in shortest form.
std::string timeout_message(std::chrono::nanoseconds timeout);

class RunState final : public RunLife {
 public:
  // The deadline is read on `time`, which must outlive the state.
  explicit RunState(std::chrono::nanoseconds timeout, base::TimeSource& time = base::real_time());
  static std::shared_ptr<RunState> make(std::chrono::nanoseconds timeout, base::TimeSource& time = base::real_time()) {
    return std::make_shared<RunState>(timeout, time);
  }

  // Starts over for a new piece of work; answers whether the run had ended.
  bool rearm(std::chrono::nanoseconds timeout);
  // Ends the run; answers whether this reason was stored (the first one wins).
  bool finish(RunEnd end);
  // True once the run has ended; at or after the deadline it first times the run out.
  // For plain threads and checks between steps; coroutines wait with `ended()`.
  bool is_over() override;
  // Completes once the run has ended: by `finish`, or by its deadline, which times the
  // run out. Any number of coroutines may wait at once; the wait honours cancellation.
  base::Awaitable<void> ended() override;
  bool time_out(std::optional<std::uint32_t> line);
  void replace_end(RunEnd end);
  std::optional<RunEnd> end_reason() const;
  base::MonoTime deadline() const override;
  base::TimeSource& time() const override { return *time_; }
  void note_blocked_host(std::string host);
  std::vector<std::string> blocked_hosts() const;

 private:
  base::TimeSource* time_;
  mutable std::mutex hosts_lock_;
  std::vector<std::string> blocked_hosts_;
  mutable std::mutex end_lock_;
  std::optional<RunEnd> end_reason_;
  mutable std::mutex deadline_lock_;
  base::MonoTime deadline_;
  std::chrono::nanoseconds timeout_;
  std::atomic<bool> ended_{false};
  // Who waits in `ended()`; rung when the run ends or its deadline moves.
  mutable std::mutex waiters_lock_;
  std::vector<std::shared_ptr<base::Doorbell>> waiters_;
  void wake_waiters();
};

}  // namespace mvd::journey

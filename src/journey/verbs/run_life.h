#pragma once
// What the verbs may ask of the run they serve: whether it is over, a wait for its end,
// its deadline and its clock. The run's shared state implements it; a wait gives way to
// the run's end by racing against `ended()`.

#include "base/async/clock.h"
#include "base/async/deadline.h"
#include "base/time.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

class RunLife {
 public:
  // True once the run has ended; at or after the deadline it first times the run out.
  virtual bool is_over() = 0;
  // Completes once the run has ended, by its deadline too; honours cancellation.
  virtual base::Awaitable<void> ended() = 0;
  virtual base::MonoTime deadline() const = 0;
  // The clock the deadline is read on.
  virtual base::TimeSource& time() const = 0;

 protected:
  ~RunLife() = default;
};

// The operation's outcome, or Aborted when the run ends first.
template <class T>
base::Awaitable<StepOutcome<T>> unless_run_ends(RunLife& run, base::Awaitable<StepOutcome<T>> op) {
  auto race = base::race_until(std::move(op), run.ended());
  auto done = co_await std::move(race);
  if (!done) co_return StepError::aborted();
  co_return std::move(*done);
}

// True when the wait ended first, false when the run did.
inline base::Awaitable<bool> unless_run_ends(RunLife& run, base::Awaitable<void> wait) {
  return base::race_until(std::move(wait), run.ended());
}

}  // namespace mvd::journey

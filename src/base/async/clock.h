#pragma once
// Where timed code reads the time and waits for it. Production code uses the machine's
// clocks (`real_time()`); a test hands in a clock it moves itself, so that a schedule or a
// deadline is checked by instants rather than by how fast a loaded machine runs.

#include <chrono>

#include "base/async/runtime.h"
#include "base/time.h"

namespace mvd::base {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // The monotonic time, for spans and deadlines.
  virtual MonoTime now() const = 0;
  // The wall-clock time, for grids and time stamps.
  virtual UtcTime utc_now() const = 0;
  // Completes once `now()` has reached `when`; honours cancellation.
  virtual Awaitable<void> sleep_until(MonoTime when) = 0;

  // A wait too long for the clock ends at its last instant instead of wrapping into the past.
  Awaitable<void> sleep_for(std::chrono::nanoseconds span) { return sleep_until(saturating_add(now(), span)); }
};

// The machine's steady and system clocks and Asio's timers; shared, never destroyed.
TimeSource& real_time();

}  // namespace mvd::base

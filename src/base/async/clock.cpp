/*
 * Supplies the production TimeSource: monotonic time from the Clock defined in deadline.h, wall
 * time from the system clock in nanoseconds, and sleeps through deadline.h's Asio timer.
 */
#include "base/async/clock.h"

#include "base/async/deadline.h"

namespace mvd::base {

namespace {

class RealTime final : public TimeSource {
 public:
  MonoTime now() const override { return Clock::now(); }
  UtcTime utc_now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
  Awaitable<void> sleep_until(MonoTime when) override { return base::sleep_until(when); }
};

}  // namespace

TimeSource& real_time() {
  static RealTime* const clock = new RealTime;  // never destroyed: detached tasks may outlive main's statics
  return *clock;
}

}  // namespace mvd::base

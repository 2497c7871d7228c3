#pragma once
// The worker's clock, injected so that a simulated desktop can run its waits in virtual
// time.

#include <chrono>

namespace mvd::platform::desktop {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~Clock() = default;
  // Monotonic.
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(Duration duration) = 0;
};

}  // namespace mvd::platform::desktop

/*
 * Stops a service and polls its state at most 60 times, 500 ms apart, so the wait ends within
 * about thirty seconds.
 */
#include "host/service_control.h"

namespace mvd::host {

void stop_and_wait(platform::InstalledService& service, Machine& machine) {
  (void)service.stop();
  for (int poll = 0; poll < kStopPolls; ++poll) {
    auto state = service.query_state();
    if (!state || *state == platform::ServiceState::stopped) return;
    machine.sleep(kStopPollInterval);
  }
}

}  // namespace mvd::host

#pragma once
// Stopping an installed service and waiting a bounded time for it to stop, as install
// and uninstall both do before they replace or remove it.

#include "host/machine.h"
#include "platform/service_manager.h"

namespace mvd::host {

inline constexpr int kStopPolls = 60;
inline constexpr std::chrono::milliseconds kStopPollInterval{500};

// Sends the stop control (a failure is ignored) and polls the state until it is stopped,
// a query fails, or the polls run out.
void stop_and_wait(platform::InstalledService& service, Machine& machine);

}  // namespace mvd::host

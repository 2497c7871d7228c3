#pragma once
// What the runner tells the listener about itself: the enrollment and check-in bodies,
// the health verdict of a check-in, and the host facts the runner reads at start.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "listener/checkin_records.h"
#include "runner/scheduler.h"

namespace mvd::runner {

// The verdict and its message: failed when the browser (needed by the applied journeys)
// or the desktop (needed by desktop journeys) is unavailable, degraded when results were
// dropped, else healthy.
std::pair<listener::Health, std::optional<std::string>> health_report(Scheduler& scheduler, std::uint64_t dropped);


listener::EnrollRequest enroll_request(const Engines& engines);

listener::CheckinRequest checkin_request(Scheduler& scheduler, const std::optional<std::string>& applied_artifact,
                               std::uint64_t dropped, std::uint32_t explore_sessions);

}  // namespace mvd::runner

#pragma once
// AT-SPI roles in the worker's control types: the one table that translates them.

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>

namespace mvd::platform::linux_desktop {

// The control type of a role; nothing for a role that only arranges others (fillers,
// redundant objects), which stay outside the control view as UI Automation keeps layout
// elements out of it.
std::optional<std::int32_t> control_type_of_role(AtspiRole role);

}  // namespace mvd::platform::linux_desktop

#pragma once
// The log target of the service's own lines (check-ins, schedules, results and manual
// runs), shared by the files that write them.

#include <string_view>

namespace mvd::runner {

inline constexpr std::string_view kTarget = "marovindale_agent::service";

}  // namespace mvd::runner

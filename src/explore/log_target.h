#pragma once
// The log target of exploration polls and requests, shared by the files that write them.

#include <string_view>

namespace mvd::explore {

inline constexpr std::string_view kTarget = "marovindale_agent::explore";

}  // namespace mvd::explore

#pragma once
// The program's version, as the listener, the desktop worker's greeting and --version
// tell it.

#include <string_view>

namespace mvd::base {

inline constexpr std::string_view kAgentVersion = "1.0.0-rc.7";

}  // namespace mvd::base

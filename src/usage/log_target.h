#pragma once
// The log target of usage collection and its endpoint, shared by the files that write them.

#include <string_view>

namespace mvd::usage {

inline constexpr std::string_view kTarget = "marovindale_agent::usage";

}  // namespace mvd::usage

#pragma once
// The one JSON value type of the program. nlohmann::json keeps object members in a
// std::map, so members come out in ascending byte order of their keys, which is the
// order every JSON value built in memory must be written in.

#include <nlohmann/json.hpp>

namespace mvd::base {

using Json = nlohmann::json;

}  // namespace mvd::base

#pragma once
// Reading the process environment.

#include <optional>
#include <string>

namespace mvd::base {

// The variable's value when it is set and valid UTF-8; none otherwise.
std::optional<std::string> env_text(const char* name);

}  // namespace mvd::base

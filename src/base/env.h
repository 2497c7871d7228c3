#pragma once
// Reading the process environment.

#include <optional>
#include <string>

namespace mvd::base {

// The variable's value when it is set and valid UTF-8; none otherwise.
std::optional<std::string> env_text(const char* name);

// The variable's value as it stands, whatever its bytes; none when it is not set.
std::optional<std::string> env_value(const char* name);

// The variable's value when it is set and not empty; `fallback` otherwise.
std::string env_or(const char* name, std::string fallback = {});

}  // namespace mvd::base

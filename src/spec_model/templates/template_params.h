#pragma once
// Values of template parameters: whether a value fits a parameter's type and allowed
// values, and the snake-case word of a parameter's name.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "spec_model/objects/template_records.h"

namespace mvd::spec {

// Nothing when `value` suits the parameter, else the message ("expected a integer",
// "\"b\" is not one of a, c").
std::optional<std::string> check_param_value(const Param& param, const base::Json& value);

// maxLatency and MaxLatency give max_latency: an underscore before every ASCII capital
// except at the start, the capital lowered; everything else copied.
std::string camel_to_snake(std::string_view text);

}  // namespace mvd::spec

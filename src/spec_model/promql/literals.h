#pragma once
// The values of number and duration tokens.

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace mvd::spec::promql {

// A number token: decimal, a leading-zero octal integer, a hexadecimal integer (0x…, at
// most 2^63-1), a decimal float with an optional exponent, or Inf and NaN in any case.
// A float too large for a double is refused; one too small reads as 0.
base::Result<double> number_value(std::string_view text);

// A duration token (units y, w, d, h, m, s, ms, each at most once and in that order) in
// milliseconds. It must be above zero and, in nanoseconds, fit 63 bits.
base::Result<std::int64_t> duration_ms(std::string_view text);

}  // namespace mvd::spec::promql

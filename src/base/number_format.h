#pragma once
// Written forms of floating-point numbers. All three use the shortest decimal digits that
// read back as the same double; they differ only in where the point and an exponent go.

#include <string>

namespace mvd::base {

// Never an exponent, no fractional part when the value is whole: 60, 2.5, 0.25, 1e-7 as
// 0.0000001. Not-a-number and the infinities are written NaN, inf and -inf.
std::string format_double_plain(double value);

// As format_double_plain, with ".0" added when the value is whole: 2.0, 100.0, 0.25.
std::string format_double_with_point(double value);

// The form of a floating-point number in JSON text: a fraction or an exponent always
// (120.0, 300.5), an exponent from 1e16 up and below 1e-5, written without "+" or
// leading zeros (1e16, 1e21, 1.5e-7). Not-a-number and the infinities are written null.
std::string format_double_json(double value);

}  // namespace mvd::base

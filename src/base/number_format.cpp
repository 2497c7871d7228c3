/*
 * Formats doubles by asking std::to_chars for the shortest round-trip scientific form and
 * splitting it into sign, digit string and decimal exponent. The point is then placed by hand.
 * plain_from never uses an exponent, while format_double_json switches to exponent form outside
 * the range from 1e-5 to below 1e16 and always shows a fraction or an exponent. Each public
 * function handles non-finite values before calling decompose, which expects a finite value.
 */
#include "base/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace mvd::base {

namespace {

// The shortest round-trip digits of a finite value, without sign, and the decimal
// exponent of the first digit: 120.5 gives "1205" and 2.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Decimal decompose(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  char buffer[64];
  // Scientific form always has an 'e' and puts the point after the first digit: 120.5 gives
  // "1.205e+02", so dropping '.' leaves "1205" and atoi reads "+02" as 2.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const auto e = text.find('e');
  for (char ch : text.substr(0, e)) {
    if (ch != '.') d.digits += ch;
  }
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return d;
}

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

std::string plain_from(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  const int count = static_cast<int>(d.digits.size());
  // A whole number: 1200 has digits "12" and exponent 3, so two zeros follow to give "1200".
  if (d.exponent >= count - 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent - (count - 1)), '0');
  } else if (d.exponent >= 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

}  // namespace

std::string format_double_plain(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  return plain_from(decompose(value));
}

std::string format_double_with_point(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  std::string out = plain_from(decompose(value));
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string format_double_json(double value) {
  if (!std::isfinite(value)) return "null";
  const Decimal d = decompose(value);
  const int count = static_cast<int>(d.digits.size());
  // The value is 0.DIGITS times ten to the power of `magnitude`.
  const int magnitude = d.exponent + 1;
  const int trailing = magnitude - count;  // zeros after the digits of a whole number
  std::string out = d.negative ? "-" : "";
  // 120.0 has digits "12", exponent 2, magnitude 3 and trailing 1, which gives "120.0"; 1e16 has
  // magnitude 17 and goes to the exponent branch as "1e16".
  if (trailing >= 0 && magnitude <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(trailing), '0');
    out += ".0";
  } else if (magnitude > 0 && magnitude <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(magnitude));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(magnitude));
  } else if (magnitude > -5 && magnitude <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-magnitude), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (count > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
  }
  return out;
}

}  // namespace mvd::base

/*
 * Converts number and duration token text into values. number_value handles Inf and NaN, hex and
 * octal integers, and then decimal text through std::from_chars, using overflows to tell overflow
 * from underflow. duration_ms sums unit parts in 128-bit nanoseconds, caps the total at the int64
 * range to detect overflow, and returns whole milliseconds.
 */
#include "spec_model/promql/literals.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"

namespace mvd::spec::promql {
namespace {

// The largest duration, in nanoseconds; a sum above it is out of range.
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();

base::Error invalid_number(std::string_view text) {
  return base::fail(fmt::format("invalid number {}", base::quoted(text)));
}

bool all_of(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

// An integer in `base` that fits 63 bits, or nothing.
std::optional<std::int64_t> integer_value(std::string_view digits, int base) {
  std::int64_t value = 0;
  // from_chars must consume every digit. A value beyond int64 gives result_out_of_range and so
  // returns nothing.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether a decimal float that a double cannot hold is too large (rather than too small):
// the power of ten of its first significant digit, exponent included, is above zero.
bool overflows(std::string_view text) {
  const auto e = text.find_first_of("eE");
  const auto mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    auto digits = text.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Exponent digits saturate at a billion, so a long digit run cannot overflow the accumulator.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  // An all-zero mantissa, such as 0e999, never counts as too large.
  if (first == std::string_view::npos) return false;
  // For "1e400" the magnitude is 0 and the exponent 400, so it overflows. For "0.001e-400" the
  // magnitude is -(4-1) = -3, the sum is negative, and it underflows.
  const long long magnitude =
      first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  return magnitude + exponent > 0;
}

}  // namespace

base::Result<double> number_value(std::string_view text) {
  if (base::equals_ascii_folded(text, "inf")) return std::numeric_limits<double>::infinity();
  if (base::equals_ascii_folded(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // The 0x prefix is stripped because integer from_chars does not take it; a hex value above int64
  // is invalid.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const auto value = integer_value(text.substr(2), 16);
    if (!value) return invalid_number(text);
    return static_cast<double>(*value);
  }
  if (all_of(text, "0123456789") && !text.empty()) {
    // A leading zero makes an octal integer where every digit allows it.
    if (text.size() > 1 && text[0] == '0' && all_of(text, "01234567")) {
      // An integer too large for int64 falls through to the floating-point parse below.
      if (const auto value = integer_value(text, 8)) return static_cast<double>(*value);
    } else if (const auto value = integer_value(text, 10)) {
      return static_cast<double>(*value);
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse, and empty text is invalid.
  if (end != text.data() + text.size() || text.empty()) return invalid_number(text);
  if (error == std::errc::result_out_of_range) {
    if (overflows(text)) return base::fail(fmt::format("number {} is out of range", base::quoted(text)));
    // Underflow such as 1e-400 reads as zero.
    return 0.0;
  }
  if (error != std::errc()) return invalid_number(text);
  return value;
}

base::Result<std::int64_t> duration_ms(std::string_view text) {
  struct Unit {
    std::string_view name;
    std::int64_t ms;
  };
  // Units in the order they must appear, largest first.
  constexpr std::array<Unit, 7> kUnits{{{"y", 365LL * 24 * 3600 * 1000},
                                        {"w", 7LL * 24 * 3600 * 1000},
                                        {"d", 24LL * 3600 * 1000},
                                        {"h", 3600LL * 1000},
                                        {"m", 60LL * 1000},
                                        {"s", 1000},
                                        {"ms", 1}}};
  const auto invalid = [&] {
    return base::fail(fmt::format("invalid duration {}", base::quoted(text)));
  };
  if (text.empty()) return invalid();
  std::size_t next_unit = 0;
  std::size_t pos = 0;
  __int128 nanos = 0;
  bool overflow = false;
  while (pos < text.size()) {
    const auto digits_end = text.find_first_not_of("0123456789", pos);
    // Each part needs digits followed by a unit, so "5" or "m" alone is invalid.
    if (digits_end == pos || digits_end == std::string_view::npos) return invalid();
    __int128 count = 0;
    for (std::size_t i = pos; i < digits_end; ++i) {
      // The count saturates at the nanosecond limit, so the product below stays well inside 128
      // bits.
      count = std::min<__int128>(count * 10 + (text[i] - '0'), kMaxNanos);
    }
    const auto unit_end = text.find_first_of("0123456789", digits_end);
    const auto unit = text.substr(digits_end, unit_end - digits_end);
    // The search starts after the previous unit, so units must strictly decrease: "1h30m" passes,
    // while "30m1h" and "1m1m" are invalid.
    std::size_t u = next_unit;
    while (u < kUnits.size() && kUnits[u].name != unit) ++u;
    if (u == kUnits.size()) return invalid();
    next_unit = u + 1;
    // "1h30m" adds 3.6e12 and 1.8e12 nanoseconds, 5400000 ms in all.
    nanos += count * kUnits[u].ms * 1'000'000;
    overflow = overflow || nanos > kMaxNanos;
    if (overflow) nanos = kMaxNanos;
    pos = unit_end == std::string_view::npos ? text.size() : unit_end;
  }
  if (overflow) return base::fail(fmt::format("duration {} is out of range", base::quoted(text)));
  // A zero total, such as "0s", is refused.
  if (nanos == 0) return base::fail(fmt::format("duration {} must be greater than 0", base::quoted(text)));
  // Each unit is a whole number of milliseconds, so the nanosecond total divides exactly by a
  // million.
  return static_cast<std::int64_t>(nanos / 1'000'000);
}

}  // namespace mvd::spec::promql

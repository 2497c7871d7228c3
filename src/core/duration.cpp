/*
 * Parses duration texts by splitting them into number-and-unit parts, scaling each to seconds as a
 * double and summing. The sum is checked against the 100-year bound, and duration_from_seconds
 * then turns the double's exact binary value into whole seconds and nanoseconds. It reads the
 * double's bits rather than multiplying, so the nanoseconds are rounded once, from the exact
 * value.
 */
#include "core/duration.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/text.h"
#include "base/unicode.h"

namespace mvd::core {

namespace {

using base::fail;

struct Unit {
  std::string_view name;
  double seconds;
};

// A unit must equal one of these names exactly; the micro-sign form is a second spelling of "us".
constexpr Unit kUnits[] = {
    {"d", 86'400.0}, {"h", 3'600.0}, {"m", 60.0},     {"s", 1.0},
    {"ms", 0.001},   {"us", 1e-6},   {"\u00B5s", 1e-6}, {"ns", 1e-9},
};

// The point counts as part of a number, so "1.5h" splits into "1.5" and "h"; read_number rejects a
// second point.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// A decimal literal of digits with at most one point and at least one digit, as the
// nearest double. Literals too large for a double become infinite and tiny ones zero,
// so that the bound check, not the conversion, decides about them.
std::optional<double> read_number(std::string_view number) {
  int points = 0, digits = 0;
  // "." alone has no digit and fails, while ".5" and "5." both pass this check.
  for (char c : number) (c == '.' ? points : digits) += 1;
  if (points > 1 || digits == 0) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    const auto integral = number.substr(0, number.find('.'));
    // Any nonzero digit before the point means the value overflowed. Otherwise the literal was a
    // tiny fraction that underflowed.
    const bool large = integral.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace

Duration duration_from_seconds(double seconds) {
  // Zero, negative numbers and NaN all give the zero duration.
  if (!(seconds > 0)) return {};
  const auto bits = std::bit_cast<std::uint64_t>(seconds);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;  // value = mantissa * 2^exponent
  // Subnormal doubles have no implicit leading bit and a fixed exponent.
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    // 1075 is the bias 1023 plus the 52 fraction bits. For 1.5 the mantissa is 1.5·2^52 and the
    // exponent is -52.
    exponent = biased - 1075;
  }
  if (exponent >= 0) {
    // Callers pass at most 100 years, far below 2^64 seconds.
    return {mantissa << exponent, 0};
  }
  const int shift = -exponent;
  Duration d;
  // A shift of 64 or more leaves no whole seconds, and the whole mantissa is fraction.
  d.seconds = shift < 64 ? mantissa >> shift : 0;
  const std::uint64_t fraction_bits = shift < 64 ? mantissa & ((std::uint64_t{1} << shift) - 1) : mantissa;
  // fraction_bits * 10^9 is below 2^83; beyond a shift of 84 the fraction is below a
  // quarter of a nanosecond and rounds to zero.
  if (shift > 120) return d;
  using u128 = unsigned __int128;
  const u128 scaled = static_cast<u128>(fraction_bits) * 1'000'000'000u;
  u128 nanos = scaled >> shift;
  const u128 rest = scaled & ((u128{1} << shift) - 1);
  const u128 half = u128{1} << (shift - 1);
  // Rounds half to even on the bits shifted out. For 1.5 the fraction 2^51 scales to exactly
  // 500,000,000 nanoseconds with no rest.
  if (rest > half || (rest == half && (nanos & 1) == 1)) ++nanos;
  // Rounding up can reach a full second, which carries over.
  if (nanos >= 1'000'000'000u) {
    d.seconds += 1;
    nanos -= 1'000'000'000u;
  }
  d.nanos = static_cast<std::uint32_t>(nanos);
  return d;
}

base::Result<Duration> parse_duration(std::string_view text) {
  const std::string_view t = base::trim_white_space(text);
  if (t.empty()) return fail("empty duration");
  // A number with no unit is accepted only as this lone "0".
  if (t == "0") return Duration{};

  double sum = 0;
  std::string_view rest = t;
  while (!rest.empty()) {
    std::size_t number_end = 0;
    while (number_end < rest.size() && is_number_char(rest[number_end])) ++number_end;
    // A trailing number with no unit, as in "90" or "1h30".
    if (number_end == rest.size()) return fail(fmt::format("missing unit in {}", base::quoted(t)));
    // A part that starts with a unit, as in "h1".
    if (number_end == 0) return fail(fmt::format("invalid duration {}", base::quoted(t)));
    const auto number = read_number(rest.substr(0, number_end));
    if (!number) return fail(fmt::format("invalid number in {}", base::quoted(t)));

    std::size_t unit_end = number_end;
    while (unit_end < rest.size() && !is_number_char(rest[unit_end])) ++unit_end;
    const std::string_view unit_text = rest.substr(number_end, unit_end - number_end);
    const Unit* unit = nullptr;
    for (const auto& u : kUnits) {
      if (u.name == unit_text) unit = &u;
    }
    if (!unit) return fail(fmt::format("unknown unit {} in {}", base::quoted(unit_text), base::quoted(t)));

    sum += *number * unit->seconds;
    rest.remove_prefix(unit_end);
  }
  // A literal too large for a double reaches here as infinity.
  if (!std::isfinite(sum) || sum > static_cast<double>(kMaxDurationSeconds)) {
    return fail(fmt::format("duration {} exceeds 100 years", base::quoted(t)));
  }
  return duration_from_seconds(sum);
}

}  // namespace mvd::core

/*
 * Checks three text forms of a double against expected strings: a plain form, a form that adds
 * ".0" to whole numbers, and a JSON form that switches to an exponent for very large or very small
 * magnitudes and writes NaN and infinities as null. The read-back test parses the output with
 * strtod and expects the same double.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace mvd::base {
namespace {

struct Case {
  double value;
  std::string_view plain, with_point, json;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty plain text marks a case whose plain and point forms are not compared; only its JSON
// form is checked. The table shows where the JSON form turns to an exponent: 1e15 keeps all its
// digits but 1e16 becomes "1e16", and 1e-5 stays positional while 1e-7 becomes "1e-7".
const Case kCases[] = {
    {0.0, "0", "0.0", "0.0"},
    {-0.0, "-0", "-0.0", "-0.0"},
    {60.0, "60", "60.0", "60.0"},
    {2.5, "2.5", "2.5", "2.5"},
    {0.25, "0.25", "0.25", "0.25"},
    {0.1, "0.1", "0.1", "0.1"},
    {-300.5, "-300.5", "-300.5", "-300.5"},
    {120.0, "120", "120.0", "120.0"},
    {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
    {1e16, "10000000000000000", "10000000000000000.0", "1e16"},
    {1.5e16, "15000000000000000", "15000000000000000.0", "1.5e16"},
    {1e21, "1000000000000000000000", "1000000000000000000000.0", "1e21"},
    {123456.789e3, "123456789", "123456789.0", "123456789.0"},
    {1e-5, "0.00001", "0.00001", "0.00001"},
    {1.5e-7, "0.00000015", "0.00000015", "1.5e-7"},
    {1e-7, "0.0000001", "0.0000001", "1e-7"},
    {5e-324, "", "", "5e-324"},
    {1.7976931348623157e308, "", "", "1.7976931348623157e308"},
};

TEST(NumberFormat, ShortestRoundTripForms) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    if (!c.plain.empty()) {
      EXPECT_EQ(format_double_plain(c.value), c.plain);
      EXPECT_EQ(format_double_with_point(c.value), c.with_point);
    }
    EXPECT_EQ(format_double_json(c.value), c.json);
  }
}

TEST(NumberFormat, ExtremesReadBack) {
  for (double v : {5e-324, 1.7976931348623157e308, 0.1 + 0.2, 1.0 / 3}) {
    EXPECT_EQ(std::strtod(format_double_plain(v).c_str(), nullptr), v);
    EXPECT_EQ(std::strtod(format_double_json(v).c_str(), nullptr), v);
  }
}

TEST(NumberFormat, NotFiniteValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(format_double_plain(nan), "NaN");
  EXPECT_EQ(format_double_plain(kInf), "inf");
  EXPECT_EQ(format_double_with_point(-kInf), "-inf");
  EXPECT_EQ(format_double_json(nan), "null");
  EXPECT_EQ(format_double_json(-kInf), "null");
}

}  // namespace
}  // namespace mvd::base

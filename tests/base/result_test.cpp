#include "base/result.h"

#include <gtest/gtest.h>

namespace mvd::base {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail("odd number");
  return n / 2;
}

Result<int> quarter(int n) {
  auto h = half(n);
  if (!h) return h.error().with_context("quarter");
  return half(*h);
}

Result<void> check_even(int n) {
  MVD_TRY(half(n));
  return ok();
}

TEST(Result, CarriesValueOrErrorWithContext) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().message, "odd number");
  EXPECT_EQ(quarter(3).error().message, "quarter: odd number");
  EXPECT_TRUE(check_even(4));
  EXPECT_EQ(check_even(5).error().message, "odd number");
}

}  // namespace
}  // namespace mvd::base

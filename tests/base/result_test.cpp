#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/async/runtime.h"
#include "support/run_async.h"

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

Result<int> eighth(int n) {
  MVD_TRY_LET(q, quarter(n));
  return half(q);
}

TEST(Result, CarriesValueOrErrorWithContext) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().message, "odd number");
  EXPECT_EQ(quarter(3).error().message, "quarter: odd number");
  EXPECT_TRUE(check_even(4));
  EXPECT_EQ(check_even(5).error().message, "odd number");
}

TEST(Result, TryMacrosPassTheFirstErrorUp) {
  struct Case { int n; const char* want; };
  const Case cases[] = {{16, "2"}, {12, "odd number"}, {6, "odd number"}, {5, "quarter: odd number"}};
  for (const auto& c : cases) {
    const auto got = eighth(c.n);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().message, c.want) << c.n;
  }
}

// An error of the caller's own kind, as the subsystems use.
struct Refusal {
  int code = 0;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class T>
using Answer = Result<T, Refusal>;

Answer<std::string> ask(int code) {
  if (code != 0) return Refusal{code};
  return "yes";
}

Answer<void> ask_twice(int first, int second) {
  MVD_TRY(ask(first));
  MVD_TRY(ask(second));
  return ok();
}

TEST(Result, AnyErrorTypeAndAVoidValue) {
  EXPECT_EQ(*ask(0), "yes");
  EXPECT_EQ(ask(7).error(), Refusal{7});
  EXPECT_TRUE(ask_twice(0, 0));
  EXPECT_EQ(ask_twice(0, 3).error(), Refusal{3});
  EXPECT_EQ(ask_twice(2, 3).error(), Refusal{2});
  // Only a result with no value has a default, and it is success.
  static_assert(!std::is_default_constructible_v<Answer<int>>);
  static_assert(!std::is_default_constructible_v<Result<std::string>>);
  EXPECT_TRUE(Answer<void>{});
}

TEST(Result, AndThenAndTransformStopAtTheError) {
  auto length = [](std::string s) { return s.size(); };
  EXPECT_EQ(*ask(0).transform(length), 3u);
  EXPECT_EQ(ask(4).transform(length).error(), Refusal{4});
  auto again = [](std::string s) -> Answer<int> { return s == "yes" ? Answer<int>(1) : Answer<int>(Refusal{9}); };
  EXPECT_EQ(*ask(0).and_then(again), 1);
  EXPECT_EQ(ask(5).and_then(again).error(), Refusal{5});
  EXPECT_EQ(Answer<void>(Refusal{6}).and_then([] { return ask(0); }).error(), Refusal{6});
  EXPECT_EQ(*Answer<void>().transform([] { return 2; }), 2);
}

TEST(Result, HoldsValuesThatOnlyMove) {
  Result<std::unique_ptr<int>> held = std::make_unique<int>(4);
  ASSERT_TRUE(held);
  auto taken = *std::move(held);
  EXPECT_EQ(*taken, 4);
}

Awaitable<Answer<std::string>> ask_later(int code) { co_return ask(code); }

// The awaited results of the coroutine forms, joined; or the first refusal.
Awaitable<Answer<std::string>> ask_in_turn(std::vector<int> codes) {
  std::string joined;
  for (int code : codes) {
    MVD_CO_TRY_LET(word, co_await ask_later(code));
    joined += word;
  }
  MVD_CO_TRY(co_await ask_later(0));
  co_return joined;
}

TEST(Result, CoroutineTryMacrosReturnTheError) {
  struct Case { std::vector<int> codes; std::string want; };
  const Case cases[] = {{{0, 0}, "yesyes"}, {{0, 8, 9}, "refused 8"}, {{}, ""}};
  for (const auto& c : cases) {
    const auto got = test::run_async(ask_in_turn(c.codes));
    EXPECT_EQ(got ? *got : "refused " + std::to_string(got.error().code), c.want);
  }
}

}  // namespace
}  // namespace mvd::base

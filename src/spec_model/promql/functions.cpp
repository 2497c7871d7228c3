/*
 * Holds the built-in function table as a compile-time array sorted by name, and finds entries by
 * binary search. Each row is built by f, which copies the argument types into the fixed five-slot
 * array and records how many are declared. The variadic count and the return type default to 0 and
 * instant vector. The static_assert keeps the order that find_function's lower_bound relies on.
 */
#include "spec_model/promql/functions.h"

#include <algorithm>

namespace mvd::spec::promql {
namespace {

// One-letter aliases keep the rows short: scalar, instant vector, range vector, string.
constexpr auto S = ValueType::scalar;
constexpr auto V = ValueType::vector;
constexpr auto M = ValueType::matrix;
constexpr auto T = ValueType::string;

// At most five argument types fit in args; label_replace, the longest row, uses all five.
constexpr Function f(std::string_view name, std::initializer_list<ValueType> args, std::int8_t variadic = 0,
                     ValueType returns = V) {
  // arg_count is the list's length; the unused trailing slots stay ValueType::none from the
  // value-initialised array.
  Function function{name, {}, static_cast<std::uint8_t>(args.size()), variadic, returns};
  std::copy(args.begin(), args.end(), function.args.begin());
  return function;
}

// Sorted by name for the lookup.
constexpr Function kFunctions[] = {
    f("abs", {V}),
    f("absent", {V}),
    f("absent_over_time", {M}),
    f("acos", {V}),
    f("acosh", {V}),
    f("asin", {V}),
    f("asinh", {V}),
    f("atan", {V}),
    f("atanh", {V}),
    f("avg_over_time", {M}),
    f("ceil", {V}),
    f("changes", {M}),
    f("clamp", {V, S, S}),
    f("clamp_max", {V, S}),
    f("clamp_min", {V, S}),
    f("cos", {V}),
    f("cosh", {V}),
    f("count_over_time", {M}),
    f("day_of_month", {V}, 1),
    f("day_of_week", {V}, 1),
    f("day_of_year", {V}, 1),
    f("days_in_month", {V}, 1),
    f("deg", {V}),
    f("delta", {M}),
    f("deriv", {M}),
    f("exp", {V}),
    f("floor", {V}),
    f("histogram_count", {V}),
    f("histogram_fraction", {S, S, V}),
    f("histogram_quantile", {S, V}),
    f("histogram_sum", {V}),
    f("holt_winters", {M, S, S}),
    f("hour", {V}, 1),
    f("idelta", {M}),
    f("increase", {M}),
    f("irate", {M}),
    f("label_join", {V, T, T, T}, -1),
    f("label_replace", {V, T, T, T, T}),
    f("last_over_time", {M}),
    f("ln", {V}),
    f("log10", {V}),
    f("log2", {V}),
    f("max_over_time", {M}),
    f("min_over_time", {M}),
    f("minute", {V}, 1),
    f("month", {V}, 1),
    f("pi", {}, 0, S),
    f("predict_linear", {M, S}),
    f("present_over_time", {M}),
    f("quantile_over_time", {S, M}),
    f("rad", {V}),
    f("rate", {M}),
    f("resets", {M}),
    f("round", {V, S}, 1),
    f("scalar", {V}, 0, S),
    f("sgn", {V}),
    f("sin", {V}),
    f("sinh", {V}),
    f("sort", {V}),
    f("sort_desc", {V}),
    f("sqrt", {V}),
    f("stddev_over_time", {M}),
    f("stdvar_over_time", {M}),
    f("sum_over_time", {M}),
    f("tan", {V}),
    f("tanh", {V}),
    f("time", {}, 0, S),
    f("timestamp", {V}),
    f("vector", {S}),
    f("year", {V}, 1),
};

// A row added out of alphabetical order stops the build here, instead of leaving some names
// unfindable by the binary search.
static_assert(std::is_sorted(std::begin(kFunctions), std::end(kFunctions),
                             [](const Function& a, const Function& b) { return a.name < b.name; }));

}  // namespace

const Function* find_function(std::string_view name) {
  // lower_bound finds the first entry not below name. A hit counts only on exact equality: "Rate"
  // sorts before "abs", lands on it, and gives null.
  const auto* it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), name,
                                    [](const Function& function, std::string_view key) { return function.name < key; });
  return it != std::end(kFunctions) && it->name == name ? it : nullptr;
}

}  // namespace mvd::spec::promql

#pragma once
// The functions a PromQL expression may call, with the types of their arguments.

#include <array>
#include <cstdint>
#include <string_view>

#include "spec_model/promql/ast.h"

namespace mvd::spec::promql {

struct Function {
  std::string_view name;
  std::array<ValueType, 5> args{};
  std::uint8_t arg_count = 0;  // how many of `args` are declared
  // 0: exactly the declared arguments. Otherwise the last declared argument may be left
  // out, and up to `variadic` arguments of its type may stand in its place (-1: any number).
  std::int8_t variadic = 0;
  ValueType returns = ValueType::vector;
};

// The function of that exact name (names are case-sensitive), or null.
const Function* find_function(std::string_view name);

}  // namespace mvd::spec::promql

#pragma once
// The PromQL parser: the text of one expression to its tree, type checks included.

#include <string_view>

#include "base/result.h"
#include "spec_model/promql/ast.h"

namespace mvd::spec::promql {

// How deeply expressions may nest (parentheses, arguments, operands); deeper ones are
// refused with a message rather than risking the stack.
inline constexpr int kMaxDepth = 400;

// The expression's tree, or the first problem as "line:column: message".
base::Result<ExprPtr> parse_expression(std::string_view text);

}  // namespace mvd::spec::promql

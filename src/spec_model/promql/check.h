#pragma once
// The type rules of a parsed expression: what each operator, aggregation and function
// accepts, and the selector rules that need the whole selector.

#include <optional>

#include "spec_model/promql/ast.h"
#include "spec_model/promql/problem.h"

namespace mvd::spec::promql {

// The first rule the tree breaks, in evaluation order of its children, or nothing.
std::optional<Problem> check_types(Expr& expr);

}  // namespace mvd::spec::promql

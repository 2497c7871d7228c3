/*
 * Computes the value type of a parsed expression by visiting its node variant with TypeOf. Binary,
 * unary and parenthesised nodes recurse into their children. type_name gives the wording that
 * messages use for each type.
 */
#include "spec_model/promql/ast.h"

#include "spec_model/promql/functions.h"

namespace mvd::spec::promql {
namespace {

// There is one overload per Node alternative, so adding an alternative without an overload here
// stops std::visit from compiling.
struct TypeOf {
  ValueType operator()(const NumberLiteral&) const { return ValueType::scalar; }
  ValueType operator()(const StringLiteral&) const { return ValueType::string; }
  ValueType operator()(const VectorSelector&) const { return ValueType::vector; }
  ValueType operator()(const MatrixSelector&) const { return ValueType::matrix; }
  ValueType operator()(const Subquery&) const { return ValueType::matrix; }
  // Dereferences call.function, so a Call must carry its Function before its type is asked.
  ValueType operator()(const Call& call) const { return call.function->returns; }
  ValueType operator()(const Aggregate&) const { return ValueType::vector; }
  // Only scalar with scalar stays scalar: 1 + 2 is scalar, while x + 1 is an instant vector.
  // Matrix or string operands also give vector here; the checker reports those cases on its own.
  ValueType operator()(const Binary& binary) const {
    return type_of(*binary.lhs) == ValueType::scalar && type_of(*binary.rhs) == ValueType::scalar
               ? ValueType::scalar
               : ValueType::vector;
  }
  ValueType operator()(const Unary& unary) const { return type_of(*unary.expr); }
  ValueType operator()(const Paren& paren) const { return type_of(*paren.expr); }
};

}  // namespace

std::string_view type_name(ValueType type) {
  switch (type) {
    case ValueType::none: return "none";
    case ValueType::scalar: return "scalar";
    case ValueType::vector: return "instant vector";
    case ValueType::matrix: return "range vector";
    case ValueType::string: return "string";
  }
  // Reached only for a value outside the enumerators, since each enumerator returns above.
  return "none";
}

ValueType type_of(const Expr& expr) { return std::visit(TypeOf{}, expr.node); }

}  // namespace mvd::spec::promql

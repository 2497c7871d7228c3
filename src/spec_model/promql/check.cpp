/*
 * Walks a parsed expression depth-first and records the first type or selector rule it breaks, as
 * an offset and a message. Checker::check hands each node to the matching check_node overload,
 * which checks the children before the node's own rules, and then returns the node's type from
 * type_of. Only the first failure is kept, but the walk still runs to the end. The walk also
 * changes the tree: a set operator with the default one-to-one matching becomes many-to-many.
 */
#include "spec_model/promql/check.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "spec_model/promql/functions.h"

namespace mvd::spec::promql {
namespace {

// The label that carries the metric name; a matcher on it conflicts with a name written before the
// braces.
constexpr std::string_view kMetricNameLabel = "__name__";

class Checker {
 public:
  // The first failure found; it stays empty when the whole tree passes.
  std::optional<Problem> problem;

  // Runs the node's rules, including its children's, and returns its type so that callers can
  // compare it with what they need.
  ValueType check(Expr& expr) {
    std::visit([&](auto& node) { check_node(expr, node); }, expr.node);
    return type_of(expr);
  }

 private:
  // Later failures are dropped, so the reported problem is the earliest one in visiting order.
  void fail(std::uint32_t offset, std::string message) {
    if (!problem) problem = Problem{offset, std::move(message)};
  }

  // Reports a mismatch at the argument's own offset. For example, wanting a scalar and getting a
  // vector gives "expected type scalar in aggregation parameter, got instant vector".
  void expect(Expr& expr, ValueType want, std::string_view context) {
    const auto got = check(expr);
    if (got != want) {
      fail(expr.offset, fmt::format("expected type {} in {}, got {}", type_name(want), context, type_name(got)));
    }
  }

  void check_node(Expr&, NumberLiteral&) {}
  void check_node(Expr&, StringLiteral&) {}

  void check_node(Expr& expr, VectorSelector& selector) {
    if (!selector.name.empty()) {
      for (const auto& matcher : selector.matchers) {
        if (matcher.name == kMetricNameLabel) {
          fail(expr.offset, fmt::format("metric name must not be set twice: {} or {}", base::quoted(selector.name),
                                        base::quoted(matcher.value)));
        }
      }
      return;  // the name itself is a matcher that no empty value passes
    }
    // Without any matcher that needs a value the selector would pick every series.
    const bool selective = std::any_of(selector.matchers.begin(), selector.matchers.end(),
                                       [](const LabelMatcher& m) { return !m.matches_empty; });
    if (!selective) fail(expr.offset, "vector selector must contain at least one non-empty matcher");
  }

  // A range selector is a matrix by its node kind, so only the inner selector's rules need
  // checking.
  void check_node(Expr&, MatrixSelector& range) { check(*range.selector); }

  void check_node(Expr& expr, Subquery& subquery) {
    const auto type = check(*subquery.expr);
    if (type != ValueType::vector) {
      fail(expr.offset, fmt::format("subquery is only allowed on instant vector, got {} instead", type_name(type)));
    }
  }

  // Checks the argument count against the Function entry, then the type of each argument. A count
  // failure and a type failure can both occur, but only the first is kept.
  void check_node(Expr& expr, Call& call) {
    const auto& function = *call.function;
    const auto given = call.args.size();
    const auto declared = static_cast<std::size_t>(function.arg_count);
    const auto name = base::quoted(function.name);
    if (function.variadic == 0) {
      if (given != declared) {
        fail(expr.offset, fmt::format("expected {} argument(s) in call to {}, got {}", declared, name, given));
      }
    } else {
      // With variadic set, the last declared argument is optional. For round, declared 2 and
      // variadic 1 give at least 1 and at most 2 arguments.
      const std::size_t least = declared - 1;
      if (given < least) {
        fail(expr.offset, fmt::format("expected at least {} argument(s) in call to {}, got {}", least, name, given));
      } else if (function.variadic > 0 && given > least + static_cast<std::size_t>(function.variadic)) {
        fail(expr.offset, fmt::format("expected at most {} argument(s) in call to {}, got {}",
                                      least + static_cast<std::size_t>(function.variadic), name, given));
      }
    }
    const auto context = fmt::format("call to function {}", name);
    for (std::size_t i = 0; i < given; ++i) {
      // For a fixed-arity function the surplus arguments were already reported as a count error,
      // so their types are not checked.
      if (i >= declared && function.variadic == 0) break;
      // Arguments past the declared list take the last declared type. For example, label_join's
      // fifth argument, index 4, uses min(4, 3) = 3, a string.
      expect(*call.args[i], function.args[std::min(i, declared - 1)], context);
    }
  }

  void check_node(Expr&, Aggregate& aggregate) {
    expect(*aggregate.expr, ValueType::vector, "aggregation expression");
    // count_values needs a string parameter; any other aggregation that has a parameter needs a
    // scalar.
    if (aggregate.op == Tok::count_values) {
      expect(*aggregate.param, ValueType::string, "aggregation parameter");
    } else if (aggregate.param) {
      expect(*aggregate.param, ValueType::scalar, "aggregation parameter");
    }
  }

  void check_node(Expr& expr, Binary& binary) {
    const auto left = check(*binary.lhs);
    const auto right = check(*binary.rhs);
    const auto op = token_spelling(binary.op);
    auto& matching = binary.matching;
    if (binary.return_bool && !is_comparison(binary.op)) {
      fail(binary.op_offset, "bool modifier can only be used on comparison operators");
    }
    // For example, 1 < 2 fails here, while 1 < bool 2 passes.
    if (is_comparison(binary.op) && !binary.return_bool && left == ValueType::scalar && right == ValueType::scalar) {
      fail(binary.op_offset, "comparisons between scalars must use the bool modifier");
    }
    // Changes the tree itself, so the grouping check below and any later reader see set operators
    // as many-to-many.
    if (is_set_operator(binary.op) && matching.card == Cardinality::one_to_one) {
      matching.card = Cardinality::many_to_many;
    }
    // Only with on (...): a label listed both in on and in the group_left or group_right list is
    // refused.
    if (matching.on) {
      for (const auto& label : matching.labels) {
        if (std::find(matching.include.begin(), matching.include.end(), label) != matching.include.end()) {
          fail(binary.op_offset, fmt::format("label {} must not occur in on and group clause at once", base::quoted(label)));
        }
      }
    }
    const auto operand = [](ValueType t) { return t == ValueType::scalar || t == ValueType::vector; };
    if (!operand(left)) {
      fail(binary.lhs->offset, "binary expression must contain only scalar and instant vector types");
    }
    if (!operand(right)) {
      fail(binary.rhs->offset, "binary expression must contain only scalar and instant vector types");
    }
    // Matching labels are allowed only between two instant vectors. Between two vectors, a set
    // operator with many-to-one or one-to-many grouping is refused.
    if (left != ValueType::vector || right != ValueType::vector) {
      if (!matching.labels.empty()) fail(expr.offset, "vector matching only allowed between instant vectors");
    } else if (is_set_operator(binary.op)) {
      if (matching.card == Cardinality::one_to_many || matching.card == Cardinality::many_to_one) {
        fail(expr.offset, fmt::format("no grouping allowed for {} operation", base::quoted(op)));
      }
    }
    // For example, x and 1 fails here, unless an earlier rule has already failed.
    if ((left == ValueType::scalar || right == ValueType::scalar) && is_set_operator(binary.op)) {
      fail(expr.offset, fmt::format("set operator {} not allowed in binary scalar expression", base::quoted(op)));
    }
  }

  // The operand must be a scalar or an instant vector: -rate(x[5m]) passes, while -x[5m] is a
  // range vector and fails.
  void check_node(Expr& expr, Unary& unary) {
    const auto type = check(*unary.expr);
    if (type != ValueType::scalar && type != ValueType::vector) {
      fail(expr.offset, fmt::format("unary expression only allowed on expressions of type scalar or instant vector, got {}",
                                    type_name(type)));
    }
  }

  void check_node(Expr&, Paren& paren) { check(*paren.expr); }
};

}  // namespace

// Uses a fresh Checker for each call, so no problem carries over between expressions. The tree may
// be modified, as in the set-operator case.
std::optional<Problem> check_types(Expr& expr) {
  Checker checker;
  checker.check(expr);
  return checker.problem;
}

}  // namespace mvd::spec::promql

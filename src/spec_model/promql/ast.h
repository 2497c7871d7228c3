#pragma once
// The tree of a parsed PromQL expression. Each node owns its children; the parser bounds
// the depth, so walking or dropping a tree never runs out of stack.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spec_model/promql/token.h"

namespace mvd::spec::promql {

struct Function;

enum class ValueType : std::uint8_t { none, scalar, vector, matrix, string };

// How messages name a type: "scalar", "instant vector", "range vector", "string".
std::string_view type_name(ValueType type);

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct LabelMatcher {
  std::string name;
  Tok op = Tok::eql;  // eql, neq, eql_regex or neq_regex
  std::string value;
  bool matches_empty = false;  // whether the matcher accepts a missing label
};

// The time modifiers of a selector or a subquery.
struct TimeModifiers {
  std::optional<std::int64_t> offset_ms;
  std::optional<double> at_seconds;
  Tok at_edge = Tok::eof;  // start or end for "@ start()" and "@ end()"

  bool has_at() const { return at_seconds.has_value() || at_edge != Tok::eof; }
};

struct NumberLiteral {
  double value = 0;
};

struct StringLiteral {
  std::string value;
};

struct VectorSelector {
  std::string name;  // empty when only matchers select the series
  std::vector<LabelMatcher> matchers;
  TimeModifiers modifiers;
};

struct MatrixSelector {
  ExprPtr selector;  // a VectorSelector; its modifiers are the range's
  std::int64_t range_ms = 0;
};

struct Subquery {
  ExprPtr expr;
  std::int64_t range_ms = 0;
  std::int64_t step_ms = 0;  // 0: the evaluation's default step
  TimeModifiers modifiers;
};

struct Call {
  const Function* function = nullptr;
  std::vector<ExprPtr> args;
};

struct Aggregate {
  Tok op = Tok::sum;
  bool without = false;
  std::vector<std::string> grouping;
  ExprPtr param;  // topk, bottomk, quantile and count_values only
  ExprPtr expr;
};

enum class Cardinality : std::uint8_t { one_to_one, many_to_one, one_to_many, many_to_many };

struct VectorMatching {
  Cardinality card = Cardinality::one_to_one;
  bool on = false;               // on (...) rather than ignoring (...)
  std::vector<std::string> labels;
  std::vector<std::string> include;  // the labels of group_left (...) or group_right (...)
};

struct Binary {
  Tok op = Tok::add;
  ExprPtr lhs;
  ExprPtr rhs;
  bool return_bool = false;
  VectorMatching matching;
  std::uint32_t op_offset = 0;
};

struct Unary {
  Tok op = Tok::sub;
  ExprPtr expr;
};

struct Paren {
  ExprPtr expr;
};

using Node = std::variant<NumberLiteral, StringLiteral, VectorSelector, MatrixSelector, Subquery, Call,
                          Aggregate, Binary, Unary, Paren>;

struct Expr {
  Node node;
  std::uint32_t offset = 0;  // where the expression begins in the text
  int depth = 1;             // 1 for a leaf, else one more than the deepest child
};

// The type an expression evaluates to.
ValueType type_of(const Expr& expr);

}  // namespace mvd::spec::promql

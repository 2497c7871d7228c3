#pragma once
// Label selectors of spec objects: exact label values (matchLabels) and expressions over
// label keys (matchExpressions). Selectors are read from their JSON value form, checked
// and written back; nothing here evaluates one against a set of labels.

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/glob.h"

namespace mvd::core {

// Success, or "invalid label key {}" with the key in quoted form. A key is 1 to 128
// bytes of a-z, 0-9, "-", ".", "/" and "_", beginning and ending with a letter or digit.
base::Result<void> check_label_key(std::string_view key);

namespace selector_op {
struct In {
  std::vector<std::string> values;  // at least one
  friend bool operator==(const In&, const In&) = default;
};
struct NotIn {
  std::vector<std::string> values;  // at least one
  friend bool operator==(const NotIn&, const NotIn&) = default;
};
struct Exists {
  friend bool operator==(const Exists&, const Exists&) = default;
};
struct DoesNotExist {
  friend bool operator==(const DoesNotExist&, const DoesNotExist&) = default;
};
struct Glob {
  std::vector<GlobPattern> patterns;  // at least one
  friend bool operator==(const Glob&, const Glob&) = default;
};
struct NotGlob {
  std::vector<GlobPattern> patterns;  // at least one
  friend bool operator==(const NotGlob&, const NotGlob&) = default;
};
// An integer text: an optional "-" and one or more ASCII digits, held as text.
struct Gt {
  std::string value;
  friend bool operator==(const Gt&, const Gt&) = default;
};
struct Lt {
  std::string value;
  friend bool operator==(const Lt&, const Lt&) = default;
};
}  // namespace selector_op

using SelectorOperator = std::variant<selector_op::In, selector_op::NotIn, selector_op::Exists,
                                      selector_op::DoesNotExist, selector_op::Glob, selector_op::NotGlob,
                                      selector_op::Gt, selector_op::Lt>;

// The operator's name as written: "In", "NotIn", "Exists", …
std::string_view operator_name(const SelectorOperator& op);

struct MatchExpression {
  std::string key;
  SelectorOperator op;

  // Builds an expression from its parts; the operator and its values are checked before
  // the key, so an expression wrong in both reports the operator.
  static base::Result<MatchExpression> from_value(std::string key, std::string_view operator_name,
                                                  std::vector<std::string> values);
  // The expressions as JSON objects with "key", "operator" and, when it holds any, "values".
  static base::Json to_value(const std::vector<MatchExpression>& expressions);

  friend bool operator==(const MatchExpression&, const MatchExpression&) = default;
};

struct LabelSelector {
  std::map<std::string, std::string> match_labels;
  std::vector<MatchExpression> match_expressions;

  // Reads the JSON value form; the first problem is the result, as one message.
  static base::Result<LabelSelector> from_value(const base::Json& value);
  // The JSON object, with each field only when it is not empty.
  base::Json to_value() const;

  bool empty() const { return match_labels.empty() && match_expressions.empty(); }
  friend bool operator==(const LabelSelector&, const LabelSelector&) = default;
};

}  // namespace mvd::core

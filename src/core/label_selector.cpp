/*
 * Reads and writes label selectors as JSON: matchLabels as key-to-text pairs, and matchExpressions
 * as key, operator and values. Each expression's fields are checked, and its values are read as
 * texts. build_operator then enforces each operator's value count and compiles glob values, and
 * the key is checked last. to_value goes the other way, naming the variant with operator_name and
 * recovering texts with operator_values.
 */
#include "core/label_selector.h"

#include <fmt/format.h>

#include "base/text.h"

namespace mvd::core {

namespace {

using base::fail;
using base::Json;
using namespace selector_op;

// Upper bound in bytes for check_label_key.
constexpr std::size_t kMaxLabelKeyBytes = 128;

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Accepts an optional leading minus, then one or more ASCII digits only. So "-12" passes, while
// "-", "+1" and "1.0" fail. There is no range limit, and the text is kept as written.
bool is_integer_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Stops at the first pattern that fails to compile. The error names that pattern, as in glob "a[":
// unterminated [.
base::Result<std::vector<GlobPattern>> compile_all(const std::vector<std::string>& values) {
  std::vector<GlobPattern> patterns;
  for (const auto& value : values) {
    auto pattern = compile_glob(value);
    if (!pattern) return fail(fmt::format("glob {}: {}", base::quoted(value), pattern.error().message));
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

base::Result<SelectorOperator> build_operator(std::string_view name, std::vector<std::string> values) {
  // These checks capture values by reference, so they must run before values is moved into an
  // operator below.
  const auto needs_values = [&]() -> base::Result<void> {
    if (values.empty()) return fail(fmt::format("operator {} needs at least one value", name));
    return base::ok();
  };
  const auto takes_none = [&]() -> base::Result<void> {
    if (!values.empty()) return fail(fmt::format("operator {} takes no values", name));
    return base::ok();
  };
  const auto one_integer = [&]() -> base::Result<void> {
    if (values.size() != 1 || !is_integer_text(values.front())) {
      return fail(fmt::format("operator {} needs exactly one integer value", name));
    }
    return base::ok();
  };
  // An operator name matching none of the branches falls through to the unknown-operator failure.
  if (name == "In" || name == "NotIn") {
    MVD_TRY(needs_values());
    if (name == "In") return SelectorOperator(In{std::move(values)});
    return SelectorOperator(NotIn{std::move(values)});
  }
  if (name == "Exists" || name == "DoesNotExist") {
    MVD_TRY(takes_none());
    if (name == "Exists") return SelectorOperator(Exists{});
    return SelectorOperator(DoesNotExist{});
  }
  if (name == "Glob" || name == "NotGlob") {
    MVD_TRY(needs_values());
    MVD_TRY_LET(patterns, compile_all(values));
    if (name == "Glob") return SelectorOperator(Glob{std::move(patterns)});
    return SelectorOperator(NotGlob{std::move(patterns)});
  }
  if (name == "Gt" || name == "Lt") {
    MVD_TRY(one_integer());
    // Gt and Lt hold their single integer as text, exactly as given.
    if (name == "Gt") return SelectorOperator(Gt{std::move(values.front())});
    return SelectorOperator(Lt{std::move(values.front())});
  }
  return fail(fmt::format("unknown operator {}", base::quoted(name)));
}

// The values an operator holds, as texts; patterns by their source.
std::vector<std::string> operator_values(const SelectorOperator& op) {
  // Each alternative needs an overload here, or std::visit does not compile.
  struct Visitor {
    std::vector<std::string> operator()(const In& o) const { return o.values; }
    std::vector<std::string> operator()(const NotIn& o) const { return o.values; }
    std::vector<std::string> operator()(const Exists&) const { return {}; }
    std::vector<std::string> operator()(const DoesNotExist&) const { return {}; }
    std::vector<std::string> operator()(const Glob& o) const { return sources(o.patterns); }
    std::vector<std::string> operator()(const NotGlob& o) const { return sources(o.patterns); }
    std::vector<std::string> operator()(const Gt& o) const { return {o.value}; }
    std::vector<std::string> operator()(const Lt& o) const { return {o.value}; }
    static std::vector<std::string> sources(const std::vector<GlobPattern>& patterns) {
      std::vector<std::string> out;
      for (const auto& p : patterns) out.push_back(p.source);
      return out;
    }
  };
  return std::visit(Visitor{}, op);
}

// "values" of an expression: strings unchanged, integers as their decimal text.
base::Result<std::vector<std::string>> read_values(const Json& expression) {
  std::vector<std::string> values;
  const auto found = expression.find("values");
  // An absent values member gives an empty list. Exists and DoesNotExist require that; the other
  // operators reject it in build_operator.
  if (found == expression.end()) return values;
  if (!found->is_array()) return fail("values must be an array");
  for (const auto& element : *found) {
    if (element.is_string()) {
      values.push_back(element.get<std::string>());
    } else if (element.is_number_unsigned()) {
      values.push_back(std::to_string(element.get<std::uint64_t>()));
    } else if (element.is_number_integer()) {
      values.push_back(std::to_string(element.get<std::int64_t>()));
    } else {
      return fail("values must be strings");
    }
  }
  return values;
}

base::Result<MatchExpression> read_expression(const Json& expression) {
  if (!expression.is_object()) return fail("expression must be a table");
  // Unknown members are rejected before the required ones are checked, so a misspelt field is
  // reported by its own name.
  for (const auto& [name, _] : expression.items()) {
    if (name != "key" && name != "operator" && name != "values") {
      return fail(fmt::format("unknown expression field {}", base::quoted(name)));
    }
  }
  const auto key = expression.find("key");
  if (key == expression.end() || !key->is_string()) return fail("expression needs key");
  const auto op = expression.find("operator");
  if (op == expression.end() || !op->is_string()) return fail("expression needs operator");
  MVD_TRY_LET(values, read_values(expression));
  // The key is copied and the operator name passed as a view; from_value builds the operator
  // before checking the key.
  return MatchExpression::from_value(key->get<std::string>(), op->get_ref<const std::string&>(),
                                     std::move(values));
}

}  // namespace

base::Result<void> check_label_key(std::string_view key) {
  const auto invalid = [&] { return fail(fmt::format("invalid label key {}", base::quoted(key))); };
  // For example, "team/app-name" passes. "Team" fails on the uppercase letter, and "-a" or "a."
  // fails on its first or last character.
  if (key.empty() || key.size() > kMaxLabelKeyBytes) return invalid();
  if (!is_lower_alnum(key.front()) || !is_lower_alnum(key.back())) return invalid();
  for (char c : key) {
    if (!is_lower_alnum(c) && c != '-' && c != '.' && c != '/' && c != '_') return invalid();
  }
  return base::ok();
}

std::string_view operator_name(const SelectorOperator& op) {
  static constexpr std::string_view kNames[] = {"In",   "NotIn",   "Exists", "DoesNotExist",
                                                "Glob", "NotGlob", "Gt",     "Lt"};
  // Indexed by the variant's alternative index, so this list must follow the order of
  // SelectorOperator's alternatives.
  return kNames[op.index()];
}

base::Result<MatchExpression> MatchExpression::from_value(std::string key, std::string_view operator_name,
                                                          std::vector<std::string> values) {
  // The operator is checked first, so an expression with both a bad operator and a bad key reports
  // the operator.
  MVD_TRY_LET(op, build_operator(operator_name, std::move(values)));
  MVD_TRY(check_label_key(key));
  return MatchExpression{std::move(key), std::move(op)};
}

Json MatchExpression::to_value(const std::vector<MatchExpression>& expressions) {
  Json list = Json::array();
  for (const auto& expression : expressions) {
    Json object = {{"key", expression.key}, {"operator", std::string(operator_name(expression.op))}};
    auto values = operator_values(expression.op);
    // Empty value lists are left out, so Exists and DoesNotExist are written without values and
    // read back unchanged.
    if (!values.empty()) object["values"] = std::move(values);
    list.push_back(std::move(object));
  }
  return list;
}

base::Result<LabelSelector> LabelSelector::from_value(const Json& value) {
  if (!value.is_object()) return fail("selector must be a table");
  LabelSelector selector;
  // Members come in key order, so matchExpressions is read before matchLabels.
  for (const auto& [name, field] : value.items()) {
    if (name == "matchLabels") {
      if (!field.is_object()) return fail("matchLabels must be a table");
      for (const auto& [key, label] : field.items()) {
        MVD_TRY(check_label_key(key));
        // The key appears unquoted in this message, unlike the other messages here.
        if (!label.is_string()) return fail(fmt::format("matchLabels.{} must be a string", key));
        selector.match_labels.emplace(key, label.get<std::string>());
      }
    } else if (name == "matchExpressions") {
      if (!field.is_array()) return fail("matchExpressions must be an array");
      for (const auto& element : field) {
        MVD_TRY_LET(expression, read_expression(element));
        selector.match_expressions.push_back(std::move(expression));
      }
    } else {
      // Any member other than the two known ones fails the whole selector.
      return fail(fmt::format("unknown selector field {}", base::quoted(name)));
    }
  }
  return selector;
}

Json LabelSelector::to_value() const {
  Json object = Json::object();
  // Empty parts are omitted, so an empty selector writes {}, which from_value reads back as an
  // empty selector.
  if (!match_labels.empty()) object["matchLabels"] = match_labels;
  if (!match_expressions.empty()) object["matchExpressions"] = MatchExpression::to_value(match_expressions);
  return object;
}

}  // namespace mvd::core

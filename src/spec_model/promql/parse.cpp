/*
 * A recursive-descent parser turns the text of one expression into a tree of Expr nodes, then
 * hands the finished tree to the type checker. The Parser pulls tokens from the lexer with one
 * token of lookahead. parse_expr climbs binary operators by precedence, parse_unary and
 * parse_primary build operands, and parse_postfix attaches ranges, subqueries, offset and @ to
 * those operands. Every failure goes through fail, which keeps only the first problem and returns
 * null, so each caller just passes null upward. Tree depth is recorded per node by make, and
 * recursion depth by parse_expr; both are capped at kMaxDepth.
 */
#include "spec_model/promql/parse.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/text.h"
#include "spec_model/promql/check.h"
#include "spec_model/promql/functions.h"
#include "spec_model/promql/lex.h"
#include "spec_model/promql/literals.h"
#include "spec_model/promql/problem.h"

namespace mvd::spec::promql {
namespace {

// Equals binary_precedence of ^. parse_unary parses its operand at this level, so only ^ can
// continue inside a signed operand: -2^2 reads as -(2^2).
constexpr int kPowPrecedence = 6;

// A missing child counts as depth 0, as for an aggregate without a parameter.
int depth_of(const ExprPtr& child) { return child ? child->depth : 0; }

// Gives the depth of a node's deepest direct child, so make gives leaves depth 1. For a + b with
// two selectors, the children have depth 1 and the Binary has depth 2.
struct ChildDepth {
  int operator()(const NumberLiteral&) const { return 0; }
  int operator()(const StringLiteral&) const { return 0; }
  int operator()(const VectorSelector&) const { return 0; }
  int operator()(const MatrixSelector& m) const { return depth_of(m.selector); }
  int operator()(const Subquery& s) const { return depth_of(s.expr); }
  int operator()(const Call& c) const {
    int deepest = 0;
    for (const auto& arg : c.args) deepest = std::max(deepest, depth_of(arg));
    return deepest;
  }
  int operator()(const Aggregate& a) const { return std::max(depth_of(a.param), depth_of(a.expr)); }
  int operator()(const Binary& b) const { return std::max(depth_of(b.lhs), depth_of(b.rhs)); }
  int operator()(const Unary& u) const { return depth_of(u.expr); }
  int operator()(const Paren& p) const { return depth_of(p.expr); }
};

// The offset and @ modifiers of the expression they may follow, or null.
TimeModifiers* time_modifiers_of(Expr& expr) {
  // parse_range builds a matrix selector only around a VectorSelector, so this std::get cannot
  // throw. Parens, calls, binaries and literals give null, so "(a) offset 5m" is refused.
  if (auto* selector = std::get_if<VectorSelector>(&expr.node)) return &selector->modifiers;
  if (auto* range = std::get_if<MatrixSelector>(&expr.node)) {
    return &std::get<VectorSelector>(range->selector->node).modifiers;
  }
  if (auto* subquery = std::get_if<Subquery>(&expr.node)) return &subquery->modifiers;
  return nullptr;
}

// RE2 gives "<fault>: <the offending part>"; the part is shown quoted, so the message stays
// on one line, and not at all when it is the whole pattern with our anchors.
std::string regex_fault(const std::string& reason, const std::string& anchored) {
  // For a reason "X: Y", this returns X alone when Y is the whole anchored pattern, and otherwise
  // X followed by "at" and Y quoted. A reason with no ": " is returned unchanged.
  const auto colon = reason.find(": ");
  if (colon == std::string::npos) return reason;
  const auto part = std::string_view(reason).substr(colon + 2);
  if (part == anchored) return reason.substr(0, colon);
  return fmt::format("{} at {}", reason.substr(0, colon), base::quoted(part));
}

bool is_match_operator(Tok kind) {
  return kind == Tok::eql || kind == Tok::neq || kind == Tok::eql_regex || kind == Tok::neq_regex;
}

// Words that name a series when no call or aggregation follows them.
bool names_series(Tok kind) {
  switch (kind) {
    case Tok::identifier:
    case Tok::metric_identifier:
    case Tok::by:
    case Tok::without:
    case Tok::land:
    case Tok::lor:
    case Tok::lunless:
    case Tok::offset:
    case Tok::start:
    case Tok::end: return true;
    default: return is_aggregator(kind);
  }
}

// Holds the token stream and the first problem found. It is used once per text through parse_all.
class Parser {
 public:
  // The constructor primes tok_, so every parse method starts with the current token already read.
  explicit Parser(std::string_view text) : lexer_(text) { advance(); }

  ExprPtr parse_all() {
    // Blank or comment-only input has nothing to point at but its start.
    if (tok_.kind == Tok::eof) return fail(0, "no expression found in input");
    auto expr = parse_expr(0);
    if (!expr) return nullptr;
    // Tokens left after a complete expression are reported without context: for "a b" the result
    // is unexpected identifier "b".
    if (tok_.kind != Tok::eof) return unexpected("", "");
    return expr;
  }

  std::optional<Problem> problem;

 private:
  void advance() {
    if (tok_.kind == Tok::error) return;  // nothing follows a lexical error
    if (peeked_) {
      tok_ = std::move(*peeked_);
      peeked_.reset();
    } else {
      tok_ = lexer_.next();
    }
    // The lexer's message is recorded at the error token's offset. Because it comes first, fail
    // keeps it over any "unexpected" reported later while the parse unwinds.
    if (tok_.kind == Tok::error) fail(tok_.offset, tok_.value);
  }

  // Only one token of lookahead exists; advance drains peeked_ before asking the lexer again, so
  // tokens keep their order.
  const Token& peek() {
    if (!peeked_) peeked_ = lexer_.next();
    return *peeked_;
  }

  // Later problems, such as those raised while unwinding, are dropped. Returning null lets callers
  // write return fail(...).
  ExprPtr fail(std::uint32_t offset, std::string message) {
    if (!problem) problem = Problem{offset, std::move(message)};
    return nullptr;
  }

  // Builds messages such as: unexpected identifier "x" in label matching, expected string.
  ExprPtr unexpected(std::string_view context, std::string_view expected) {
    std::string message = "unexpected " + describe_token(tok_);
    if (!context.empty()) message += fmt::format(" in {}", context);
    if (!expected.empty()) message += fmt::format(", expected {}", expected);
    return fail(tok_.offset, std::move(message));
  }

  // Children are made before their parent, so depth is computed from stored child depths instead
  // of a walk over the tree.
  ExprPtr make(std::uint32_t offset, Node node) {
    auto expr = std::make_unique<Expr>(Expr{std::move(node), offset, 1});
    expr->depth = 1 + std::visit(ChildDepth{}, expr->node);
    // Catches deep trees that recursion alone does not. A chain such as a+a+a+… is built in
    // parse_expr's loop without recursing, so depth_ stays low while the tree deepens on the left.
    if (expr->depth > kMaxDepth) return fail(offset, fmt::format("expression nests deeper than {} levels", kMaxDepth));
    return expr;
  }

  // Precedence climbing. Operators binding looser than min_precedence end this level and are left
  // for a caller's loop. The Guard raises depth_ on entry and lowers it on every return.
  ExprPtr parse_expr(int min_precedence) {
    struct Guard {
      int& depth;
      explicit Guard(int& d) : depth(++d) {}
      ~Guard() { --depth; }
    } guard(depth_);
    if (depth_ > kMaxDepth) return fail(tok_.offset, fmt::format("expression nests deeper than {} levels", kMaxDepth));

    auto lhs = parse_unary();
    while (lhs) {
      const int precedence = binary_precedence(tok_.kind);
      // A precedence of 0 means the token is not a binary operator, for example ")" or end of
      // input.
      if (precedence == 0 || precedence < min_precedence) break;
      Binary binary;
      binary.op = tok_.kind;
      binary.op_offset = tok_.offset;
      advance();
      // bool, on/ignoring and group_left/right come right after the operator and before the right
      // operand.
      if (!parse_bin_modifiers(binary)) return nullptr;
      // ^ groups to the right, every other operator to the left.
      auto rhs = parse_expr(binary.op == Tok::pow ? precedence : precedence + 1);
      if (!rhs) return nullptr;
      // A binary node is located at the start of its left operand, not at the operator.
      const auto offset = lhs->offset;
      binary.lhs = std::move(lhs);
      binary.rhs = std::move(rhs);
      lhs = make(offset, std::move(binary));
    }
    return lhs;
  }

  // A sign binds like *: tighter than + and comparisons, looser than ^ and the modifiers.
  ExprPtr parse_unary() {
    if (tok_.kind == Tok::add || tok_.kind == Tok::sub) {
      const auto op = tok_.kind;
      const auto offset = tok_.offset;
      advance();
      auto operand = parse_expr(kPowPrecedence);
      if (!operand) return nullptr;
      if (auto* number = std::get_if<NumberLiteral>(&operand->node)) {
        if (op == Tok::sub) number->value = -number->value;
        operand->offset = offset;
        return operand;
      }
      return make(offset, Unary{op, std::move(operand)});
    }
    auto primary = parse_primary();
    if (!primary) return nullptr;
    // Postfix modifiers attach to the primary before any sign applies, so "-a offset 5m" offsets
    // a.
    return parse_postfix(std::move(primary));
  }

  // Loops so that modifiers chain, as in a[5m:1m] offset 1h @ 10. A failed step yields null, which
  // ends the loop.
  ExprPtr parse_postfix(ExprPtr expr) {
    while (expr) {
      switch (tok_.kind) {
        case Tok::left_bracket: expr = parse_range(std::move(expr)); break;
        case Tok::offset: expr = parse_offset(std::move(expr)); break;
        case Tok::at: expr = parse_at(std::move(expr)); break;
        default: return expr;
      }
    }
    return nullptr;
  }

  ExprPtr parse_primary() {
    const auto offset = tok_.offset;
    switch (tok_.kind) {
      case Tok::number: {
        // number_value's refusals, such as a float too large for a double, are reported at the
        // number token.
        auto value = number_value(tok_.text);
        if (!value) return fail(offset, std::move(value).error().message);
        advance();
        return make(offset, NumberLiteral{*value});
      }
      case Tok::string: {
        // tok_.value holds the string with its escapes already resolved.
        auto value = std::move(tok_.value);
        advance();
        return make(offset, StringLiteral{std::move(value)});
      }
      case Tok::left_paren: {
        advance();
        auto inner = parse_expr(0);
        if (!inner) return nullptr;
        // For "(a" this reports unexpected end of input in parentheses, expected ")". The Paren
        // node is kept, and it counts toward depth.
        if (tok_.kind != Tok::right_paren) return unexpected("parentheses", "\")\"");
        advance();
        return make(offset, Paren{std::move(inner)});
      }
      // A selector opened with a brace has an empty metric name.
      case Tok::left_brace: return parse_selector(std::string(), offset);
      default: break;
    }
    // The peek is needed because an identifier not followed by "(" is a series name, as with
    // "rate" alone.
    if (tok_.kind == Tok::identifier && peek().kind == Tok::left_paren) return parse_call();
    if (is_aggregator(tok_.kind)) {
      const auto next = peek().kind;
      // An aggregator word needs "(" or by/without after it to be an aggregation; otherwise it
      // falls through and names a series.
      if (next == Tok::left_paren || next == Tok::by || next == Tok::without) return parse_aggregate();
    }
    if (names_series(tok_.kind)) {
      std::string name(tok_.text);
      advance();
      return parse_selector(std::move(name), offset);
    }
    // Reached for tokens that cannot start an operand, such as ")" or "*" at the start.
    return unexpected("", "");
  }

  ExprPtr parse_selector(std::string name, std::uint32_t offset) {
    VectorSelector selector;
    selector.name = std::move(name);
    // "{}" is accepted, and so is a comma before "}", because after a comma the loop continues and
    // then breaks on "}". Label names must be identifier tokens.
    if (tok_.kind == Tok::left_brace) {
      advance();
      while (true) {
        if (tok_.kind == Tok::right_brace) break;
        if (tok_.kind != Tok::identifier) return unexpected("label matching", "identifier or \"}\"");
        LabelMatcher matcher;
        matcher.name = std::string(tok_.text);
        const auto matcher_offset = tok_.offset;
        advance();
        if (!is_match_operator(tok_.kind)) return unexpected("label matching", "label matching operator");
        matcher.op = tok_.kind;
        advance();
        if (tok_.kind != Tok::string) return unexpected("label matching", "string");
        matcher.value = std::move(tok_.value);
        advance();
        // Regex matchers are compiled here, so a bad pattern fails at its label name's offset
        // before the matcher is stored.
        if (!settle_matcher(matcher, matcher_offset)) return nullptr;
        selector.matchers.push_back(std::move(matcher));
        if (tok_.kind == Tok::comma) {
          advance();
          continue;
        }
        if (tok_.kind != Tok::right_brace) return unexpected("label matching", "\",\" or \"}\"");
      }
      advance();
    }
    return make(offset, std::move(selector));
  }

  // Regular expressions are compiled with RE2 only: its matching time is linear in the
  // text, so no pattern in a rule can make checking or evaluating it slow.
  bool settle_matcher(LabelMatcher& matcher, std::uint32_t offset) {
    switch (matcher.op) {
      case Tok::eql: matcher.matches_empty = matcher.value.empty(); return true;
      case Tok::neq: matcher.matches_empty = !matcher.value.empty(); return true;
      default: break;
    }
    RE2::Options options;
    // RE2's own logging is turned off; its error is reported as a Problem instead.
    options.set_log_errors(false);
    // Anchored at both ends, as label matchers match the whole value.
    const auto anchored = "^(?:" + matcher.value + ")$";
    // The group keeps alternation inside both anchors: a|b must match the whole value, not a value
    // that only starts with a or only ends with b.
    const RE2 regex(anchored, options);
    if (!regex.ok()) {
      fail(offset, fmt::format("invalid regular expression {}: {}", base::quoted(matcher.value),
                               regex_fault(regex.error(), anchored)));
      return false;
    }
    const bool empty_matches = RE2::FullMatch("", regex);
    matcher.matches_empty = matcher.op == Tok::eql_regex ? empty_matches : !empty_matches;
    return true;
  }

  // The function is looked up by name before its arguments are read, so an unknown name fails at
  // the name itself.
  ExprPtr parse_call() {
    const auto offset = tok_.offset;
    const auto* function = find_function(tok_.text);
    if (!function) return fail(offset, fmt::format("unknown function with name {}", base::quoted(tok_.text)));
    advance();
    Call call;
    call.function = function;
    if (!parse_arguments(call.args, "function call")) return nullptr;
    return make(offset, std::move(call));
  }

  // With the grouping given before the arguments, a second one after them is not consumed: in "sum
  // by (a) (x) by (b)" parse_all then reports unexpected "by".
  ExprPtr parse_aggregate() {
    const auto offset = tok_.offset;
    Aggregate aggregate;
    aggregate.op = tok_.kind;
    advance();
    // The grouping may stand before or after the arguments, not both.
    bool grouped = false;
    if (tok_.kind == Tok::by || tok_.kind == Tok::without) {
      aggregate.without = tok_.kind == Tok::without;
      advance();
      if (!parse_grouping(aggregate.grouping)) return nullptr;
      grouped = true;
    }
    std::vector<ExprPtr> args;
    if (!parse_arguments(args, "aggregation")) return nullptr;
    if (!grouped && (tok_.kind == Tok::by || tok_.kind == Tok::without)) {
      aggregate.without = tok_.kind == Tok::without;
      advance();
      if (!parse_grouping(aggregate.grouping)) return nullptr;
    }
    // sum() reaches here with no arguments. sum(a, b) fails below with expected 1, got 2. topk(3,
    // x) takes 3 as its parameter and x as the vector.
    if (args.empty()) return fail(offset, "no arguments for aggregate expression provided");
    const std::size_t wanted = takes_parameter(aggregate.op) ? 2 : 1;
    if (args.size() != wanted) {
      return fail(offset, fmt::format("wrong number of arguments for aggregate expression provided, expected {}, got {}",
                                      wanted, args.size()));
    }
    if (wanted == 2) aggregate.param = std::move(args.front());
    aggregate.expr = std::move(args.back());
    return make(offset, std::move(aggregate));
  }

  // "()" with no arguments is accepted here; the caller decides whether that is allowed. "f(a,)"
  // fails at the comma's offset, even inside an aggregation.
  bool parse_arguments(std::vector<ExprPtr>& args, std::string_view context) {
    if (tok_.kind != Tok::left_paren) {
      unexpected(context, "\"(\"");
      return false;
    }
    advance();
    if (tok_.kind == Tok::right_paren) {
      advance();
      return true;
    }
    while (true) {
      auto arg = parse_expr(0);
      if (!arg) return false;
      args.push_back(std::move(arg));
      if (tok_.kind == Tok::comma) {
        const auto comma = tok_.offset;
        advance();
        if (tok_.kind == Tok::right_paren) {
          fail(comma, "trailing commas not allowed in function call args");
          return false;
        }
        continue;
      }
      if (tok_.kind != Tok::right_paren) {
        unexpected(context, "\",\" or \")\"");
        return false;
      }
      advance();
      return true;
    }
  }

  // "(a, b)", a trailing comma allowed; keywords serve as label names here.
  bool parse_grouping(std::vector<std::string>& labels) {
    if (tok_.kind != Tok::left_paren) {
      unexpected("grouping opts", "\"(\"");
      return false;
    }
    advance();
    while (tok_.kind != Tok::right_paren) {
      if (tok_.kind != Tok::identifier && !is_keyword(tok_.kind)) {
        unexpected("grouping opts", "label");
        return false;
      }
      labels.emplace_back(tok_.text);
      advance();
      if (tok_.kind == Tok::comma) {
        advance();
      } else if (tok_.kind != Tok::right_paren) {
        unexpected("grouping opts", "\",\" or \")\"");
        return false;
      }
    }
    advance();
    return true;
  }

  // [bool] [on|ignoring (labels) [group_left|group_right [(labels)]]]
  bool parse_bin_modifiers(Binary& binary) {
    if (tok_.kind == Tok::bool_) {
      binary.return_bool = true;
      advance();
    }
    if (tok_.kind != Tok::on && tok_.kind != Tok::ignoring) return true;
    binary.matching.on = tok_.kind == Tok::on;
    advance();
    if (!parse_grouping(binary.matching.labels)) return false;
    if (tok_.kind != Tok::group_left && tok_.kind != Tok::group_right) return true;
    // group_left maps to many_to_one and group_right to one_to_many. The include list after either
    // is optional.
    binary.matching.card = tok_.kind == Tok::group_left ? Cardinality::many_to_one : Cardinality::one_to_many;
    advance();
    if (tok_.kind == Tok::left_paren) return parse_grouping(binary.matching.include);
    return true;
  }

  // The duration is consumed only when duration_ms accepts it: above zero and within 63 bits of
  // nanoseconds.
  std::optional<std::int64_t> take_duration() {
    auto value = duration_ms(tok_.text);
    if (!value) {
      fail(tok_.offset, std::move(value).error().message);
      return std::nullopt;
    }
    advance();
    return *value;
  }

  // "[" opens either form: after the first duration, "]" makes a range and ":" a subquery. A range
  // needs a bare vector selector, so "a offset 5m [1m]" and "rate(a)[5m]" are refused, while
  // "rate(a)[5m:]" is a subquery.
  ExprPtr parse_range(ExprPtr expr) {
    const auto bracket = tok_.offset;
    advance();
    if (tok_.kind != Tok::duration) return unexpected("subquery selector", "duration");
    const auto range = take_duration();
    if (!range) return nullptr;
    if (tok_.kind == Tok::right_bracket) {
      const auto* selector = std::get_if<VectorSelector>(&expr->node);
      if (!selector) return fail(bracket, "ranges only allowed for vector selectors");
      if (selector->modifiers.offset_ms) return fail(bracket, "no offset modifiers allowed before range");
      if (selector->modifiers.has_at()) return fail(bracket, "no @ modifiers allowed before range");
      advance();
      const auto offset = expr->offset;
      return make(offset, MatrixSelector{std::move(expr), *range});
    }
    if (tok_.kind != Tok::colon) return unexpected("subquery or range", "\":\" or \"]\"");
    advance();
    // An omitted step, as in [5m:], is stored as 0. The subquery's own modifiers start empty.
    std::int64_t step = 0;
    const bool has_step = tok_.kind == Tok::duration;
    if (has_step) {
      const auto value = take_duration();
      if (!value) return nullptr;
      step = *value;
    }
    if (tok_.kind != Tok::right_bracket) {
      return unexpected("subquery selector", has_step ? "\"]\"" : "duration or \"]\"");
    }
    advance();
    const auto offset = expr->offset;
    return make(offset, Subquery{std::move(expr), *range, step, {}});
  }

  ExprPtr parse_offset(ExprPtr expr) {
    advance();
    // The sign comes before the duration: "offset -5m" stores -300000.
    const bool negative = tok_.kind == Tok::sub;
    if (negative) advance();
    if (tok_.kind != Tok::duration) return unexpected("offset", "duration");
    const auto value = take_duration();
    if (!value) return nullptr;
    auto* modifiers = time_modifiers_of(*expr);
    if (!modifiers) {
      return fail(expr->offset,
                  "offset modifier must be preceded by an instant vector selector or range vector selector or a subquery");
    }
    if (modifiers->offset_ms) return fail(expr->offset, "offset may not be set multiple times");
    modifiers->offset_ms = negative ? -*value : *value;
    return expr;
  }

  // start() and end() record the edge and leave at_seconds empty. A number records seconds and
  // leaves the edge as eof.
  ExprPtr parse_at(ExprPtr expr) {
    advance();
    std::optional<double> at_seconds;
    Tok edge = Tok::eof;
    if (tok_.kind == Tok::start || tok_.kind == Tok::end) {
      edge = tok_.kind;
      advance();
      if (tok_.kind != Tok::left_paren) return unexpected("@", "\"(\"");
      advance();
      if (tok_.kind != Tok::right_paren) return unexpected("@", "\")\"");
      advance();
    } else {
      const bool negative = tok_.kind == Tok::sub;
      // The timestamp is quoted with its sign, as written, so a refused -Inf is not shown as Inf.
      const auto start = tok_.offset;
      std::string sign;
      if (tok_.kind == Tok::add || tok_.kind == Tok::sub) {
        sign = negative ? "-" : "+";
        advance();
      }
      if (tok_.kind != Tok::number) return unexpected("@", "timestamp");
      auto value = number_value(tok_.text);
      if (!value) return fail(tok_.offset, std::move(value).error().message);
      const double seconds = negative ? -*value : *value;
      // Timestamps are milliseconds of 63 bits when the rule is evaluated.
      constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int64_t>::max());
      // The value must be finite and strictly inside ±int64 max: "@ 1e19" is refused, and so is "@
      // -Inf", which is quoted with its sign.
      if (!std::isfinite(seconds) || seconds >= kLimit || seconds <= -kLimit) {
        return fail(start, fmt::format("timestamp {}{} is out of bounds for the @ modifier", sign, tok_.text));
      }
      at_seconds = seconds;
      advance();
    }
    auto* modifiers = time_modifiers_of(*expr);
    if (!modifiers) {
      return fail(expr->offset,
                  "@ modifier must be preceded by an instant vector selector or range vector selector or a subquery");
    }
    // has_at covers both forms, so "a @ 10 @ start()" is refused as a second @.
    if (modifiers->has_at()) return fail(expr->offset, "@ <timestamp> may not be set multiple times");
    modifiers->at_seconds = at_seconds;
    modifiers->at_edge = edge;
    return expr;
  }

  Lexer lexer_;
  // The current token. After a lexical error it stays the error token for good.
  Token tok_;
  std::optional<Token> peeked_;
  // The current number of nested parse_expr calls, kept by its Guard.
  int depth_ = 0;
};

}  // namespace

// The fallback Problem is used only if parsing yields nothing without recording a problem. Type
// checking runs only on a tree that parsed, and its problem is given the same line:column form.
base::Result<ExprPtr> parse_expression(std::string_view text) {
  Parser parser(text);
  auto expr = parser.parse_all();
  if (!expr || parser.problem) {
    return base::fail(describe_problem(text, parser.problem.value_or(Problem{0, "invalid expression"})));
  }
  if (auto problem = check_types(*expr)) return base::fail(describe_problem(text, *problem));
  return expr;
}

}  // namespace mvd::spec::promql

// The PromQL parser: the shape of the tree it builds (fully parenthesised below) and the
// exact message of each refusal.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "spec_model/promql/functions.h"
#include "spec_model/promql/literals.h"
#include "spec_model/promql/parse.h"

namespace mvd::spec::promql {
namespace {

// Declared ahead because Show's overloads recurse into show for child nodes, while show itself
// visits with Show.
std::string show(const Expr& expr);

// Offset is always printed in milliseconds before any @, whatever the source order: "a @ 10 offset
// -5m" shows as "offset -300000ms @ 10". An at_edge of Tok::eof means no start() or end() edge is
// set.
std::string show_modifiers(const TimeModifiers& m) {
  std::string out;
  if (m.offset_ms) out += fmt::format(" offset {}ms", *m.offset_ms);
  if (m.at_seconds) out += fmt::format(" @ {}", *m.at_seconds);
  if (m.at_edge != Tok::eof) out += fmt::format(" @ {}()", token_spelling(m.at_edge));
  return out;
}

// Labels are joined by bare commas inside parentheses; an empty list prints "()".
std::string show_labels(const std::vector<std::string>& labels) { return fmt::format("({})", fmt::join(labels, ",")); }

// Turns each node alternative into text that makes the tree's shape explicit: binary and unary
// nodes in round brackets, source parentheses in square ones, and a trailing comma after every
// matcher.
struct Show {
  std::string operator()(const NumberLiteral& n) const { return fmt::format("{}", n.value); }
  std::string operator()(const StringLiteral& s) const { return "'" + s.value + "'"; }
  std::string operator()(const VectorSelector& v) const {
    std::string out = v.name + "{";
    // Each matcher prints as name, operator spelling and single-quoted value followed by a comma,
    // so foo{a="b"} shows as foo{a='b',}.
    for (const auto& m : v.matchers) out += m.name + std::string(token_spelling(m.op)) + "'" + m.value + "',";
    return out + "}" + show_modifiers(v.modifiers);
  }
  std::string operator()(const MatrixSelector& m) const {
    // std::get requires the range's inner node to be a VectorSelector; any other alternative makes
    // it throw std::bad_variant_access.
    const auto& v = std::get<VectorSelector>(m.selector->node);
    // A copy without modifiers is printed first, so the range sits between the selector and its
    // modifiers: "a[5m] @ start()" becomes "a{}[300000ms] @ start()".
    VectorSelector plain{v.name, v.matchers, {}};
    return fmt::format("{}[{}ms]{}", (*this)(plain), m.range_ms, show_modifiers(v.modifiers));
  }
  std::string operator()(const Subquery& s) const {
    // An omitted step shows as 0ms, as "a[5m:]" giving "a{}[300000ms:0ms]" shows.
    return fmt::format("{}[{}ms:{}ms]{}", show(*s.expr), s.range_ms, s.step_ms, show_modifiers(s.modifiers));
  }
  std::string operator()(const Call& c) const {
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(show(*a));
    // The name printed comes from the function's table entry rather than the source text.
    return fmt::format("{}({})", c.function->name, fmt::join(args, ", "));
  }
  std::string operator()(const Aggregate& a) const {
    // The by or without clause is always printed, even when empty, and a parameter comes before
    // the operand: "topk(3, a)" becomes "topk by () (3, a{})".
    return fmt::format("{} {} {} ({}{})", token_spelling(a.op), a.without ? "without" : "by", show_labels(a.grouping),
                       a.param ? show(*a.param) + ", " : "", show(*a.expr));
  }
  std::string operator()(const Binary& b) const {
    std::string modifiers;
    if (b.return_bool) modifiers += " bool";
    // An on clause is printed even with no labels, whereas ignoring is printed only when it has
    // labels, since an empty ignoring is indistinguishable from no clause here.
    if (!b.matching.labels.empty() || b.matching.on) {
      modifiers += fmt::format(" {}{}", b.matching.on ? "on" : "ignoring", show_labels(b.matching.labels));
    }
    // group_left and group_right always carry their include list, so a bare group_right prints as
    // "group_right()"; one-to-one matching prints nothing.
    if (b.matching.card == Cardinality::many_to_one) modifiers += " group_left" + show_labels(b.matching.include);
    if (b.matching.card == Cardinality::one_to_many) modifiers += " group_right" + show_labels(b.matching.include);
    return fmt::format("({} {}{} {})", show(*b.lhs), token_spelling(b.op), modifiers, show(*b.rhs));
  }
  std::string operator()(const Unary& u) const { return fmt::format("({}{})", token_spelling(u.op), show(*u.expr)); }
  // Square brackets keep source parentheses apart from the round ones added around every operator:
  // "((a))" becomes "[[a{}]]".
  std::string operator()(const Paren& p) const { return fmt::format("[{}]", show(*p.expr)); }
};

std::string show(const Expr& expr) { return std::visit(Show{}, expr.node); }

// The result is either "error: " plus the parser's message or the tree's text; a success holds
// something that must be dereferenced once more to reach the Expr.
std::string parse_outcome(std::string_view input) {
  auto parsed = parse_expression(input);
  if (!parsed) return "error: " + parsed.error().message;
  return show(**parsed);
}

struct ParseCase {
  std::string_view input;
  std::string_view want;
};

// Durations appear in milliseconds (5m is 300000ms), and number literals appear as their values. A
// sign on a literal folds into the number, so "- - 1" is just 1. "a[5m a]" matches "a[5m:]"
// because, inside brackets, the lexer reads the word as a colon.
constexpr ParseCase kTrees[] = {
    {"foo", "foo{}"},
    {"foo{a=\"b\", c!~'d'}", "foo{a='b',c!~'d',}"},
    {"{a=~\"x.+\"}", "{a=~'x.+',}"},
    {"sum", "sum{}"},
    {"offset offset 5m", "offset{} offset 300000ms"},
    {"1 + 2 * 3", "(1 + (2 * 3))"},
    {"1 - 2 - 3", "((1 - 2) - 3)"},
    {"2 ^ 3 ^ 2", "(2 ^ (3 ^ 2))"},
    {"a or b and c unless d", "(a{} or ((b{} and c{}) unless d{}))"},
    {"a > b + c", "(a{} > (b{} + c{}))"},
    {"a atan2 b * c", "((a{} atan2 b{}) * c{})"},
    // A sign binds like * and /, tighter than + and looser than ^ and the modifiers.
    {"-a * b", "((-a{}) * b{})"},
    {"-a ^ b", "(-(a{} ^ b{}))"},
    {"-a + b", "((-a{}) + b{})"},
    {"-a offset 5m", "(-a{} offset 300000ms)"},
    {"-1", "-1"},
    {"- - 1", "1"},
    {"2 ^ -1", "(2 ^ -1)"},
    {"a + b offset 1h", "(a{} + b{} offset 3600000ms)"},
    {"a @ 10 offset -5m", "a{} offset -300000ms @ 10"},
    {"a[5m] @ start()", "a{}[300000ms] @ start()"},
    {"rate(a[5m])[30m:1m] @ end() offset 1m", "rate(a{}[300000ms])[1800000ms:60000ms] offset 60000ms @ end()"},
    {"a[5m:]", "a{}[300000ms:0ms]"},
    {"a[5m a]", "a{}[300000ms:0ms]"},
    {"sum by (x, y) (a)", "sum by (x,y) (a{})"},
    {"sum(a) without (x,)", "sum without (x) (a{})"},
    {"topk(3, a)", "topk by () (3, a{})"},
    {"count_values without () (\"v\", a)", "count_values without () ('v', a{})"},
    {"a * on(x) group_left(y) b", "(a{} * on(x) group_left(y) b{})"},
    {"a > bool ignoring(x) group_right b", "(a{} > bool ignoring(x) group_right() b{})"},
    {"a * on(x) group_left (b) c", "(a{} * on(x) group_left(b) c{})"},
    {"a and b", "(a{} and b{})"},
    {"label_join(a, \"d\", \",\", \"s1\", \"s2\")", "label_join(a{}, 'd', ',', 's1', 's2')"},
    {"((a))", "[[a{}]]"},
    {"0x1F + 017 + 1e3", "((31 + 15) + 1000)"},
    {"a # c\n+ b", "(a{} + b{})"},
};

// Each row is checked on its own; the input is streamed as context when a row fails.
TEST(PromqlParse, BuildsTheTree) {
  for (const auto& c : kTrees) EXPECT_EQ(parse_outcome(c.input), c.want) << c.input;
}

// Positions are one-based line:column; "a\n+ )" points at 2:3. Some type errors point at the start
// of the whole expression (1:1) and others at the operator or the offending argument.
constexpr ParseCase kRefusals[] = {
    {"", "error: 1:1: no expression found in input"},
    {"# only", "error: 1:1: no expression found in input"},
    {"  \n  # only\n", "error: 1:1: no expression found in input"},
    {"foo bar", "error: 1:5: unexpected identifier \"bar\""},
    {"foo +", "error: 1:6: unexpected end of input"},
    {"a\n+ )", "error: 2:3: unexpected right parenthesis \")\""},
    {"5m", "error: 1:1: unexpected duration \"5m\""},
    {"1e", "error: 1:1: invalid number \"1e\""},
    {"1e400", "error: 1:1: number \"1e400\" is out of range"},
    {"()", "error: 1:2: unexpected \")\""},
    {"(a b)", "error: 1:4: unexpected identifier \"b\" in parentheses, expected \")\""},
    {"foo{a}", "error: 1:6: unexpected \"}\" in label matching, expected label matching operator"},
    {"foo{a=b}", "error: 1:7: unexpected identifier \"b\" in label matching, expected string"},
    {"foo{,}", "error: 1:5: unexpected \",\" in label matching, expected identifier or \"}\""},
    {"foo{a=\"b\" c=\"d\"}", "error: 1:11: unexpected identifier \"c\" in label matching, expected \",\" or \"}\""},
    {"foo{a=~\"(\"}", "error: 1:5: invalid regular expression \"(\": missing )"},
    {"foo{a=~\"\\n(\"}", "error: 1:5: invalid regular expression \"\\n(\": missing )"},
    {"foo{a=~\"a**\"}", "error: 1:5: invalid regular expression \"a**\": bad repetition operator at \"**\""},
    {"{}", "error: 1:1: vector selector must contain at least one non-empty matcher"},
    {"{a=~\".*\", b=\"\"}", "error: 1:1: vector selector must contain at least one non-empty matcher"},
    {"foo{__name__=\"bar\"}", "error: 1:1: metric name must not be set twice: \"foo\" or \"bar\""},
    {"foo[0s]", "error: 1:5: duration \"0s\" must be greater than 0"},
    {"foo[5s5m]", "error: 1:5: invalid duration \"5s5m\""},
    {"foo[293y]", "error: 1:5: duration \"293y\" is out of range"},
    {"foo[5m:1m", "error: 1:10: unclosed left bracket"},
    {"(foo)[5m]", "error: 1:6: ranges only allowed for vector selectors"},
    {"foo offset 1m [5m]", "error: 1:15: no offset modifiers allowed before range"},
    {"foo @ 1 [5m]", "error: 1:9: no @ modifiers allowed before range"},
    {"foo[5m][5m]", "error: 1:8: ranges only allowed for vector selectors"},
    {"foo offset 5", "error: 1:12: unexpected number \"5\" in offset, expected duration"},
    {"foo offset 5m offset 1m", "error: 1:1: offset may not be set multiple times"},
    {"sum(foo) offset 5m",
     "error: 1:1: offset modifier must be preceded by an instant vector selector or range vector selector or a "
     "subquery"},
    {"foo @ start", "error: 1:12: unexpected end of input in @, expected \"(\""},
    {"foo @ 1e20", "error: 1:7: timestamp 1e20 is out of bounds for the @ modifier"},
    // The refused timestamp is quoted as written, sign included.
    {"foo @ -Inf", "error: 1:7: timestamp -Inf is out of bounds for the @ modifier"},
    {"foo @ +Inf", "error: 1:7: timestamp +Inf is out of bounds for the @ modifier"},
    {"foo @ Inf", "error: 1:7: timestamp Inf is out of bounds for the @ modifier"},
    {"foo @ NaN", "error: 1:7: timestamp NaN is out of bounds for the @ modifier"},
    {"foo @ -9223372036854775808.000000",
     "error: 1:7: timestamp -9223372036854775808.000000 is out of bounds for the @ modifier"},
    {"foo @ 9223372036854775808.000000",
     "error: 1:7: timestamp 9223372036854775808.000000 is out of bounds for the @ modifier"},
    {"foo @ 1 @ 2", "error: 1:1: @ <timestamp> may not be set multiple times"},
    {"1 @ 2",
     "error: 1:1: @ modifier must be preceded by an instant vector selector or range vector selector or a subquery"},
    {"sum by (x) foo", "error: 1:12: unexpected identifier \"foo\" in aggregation, expected \"(\""},
    {"sum by (a:b) (foo)", "error: 1:9: unexpected metric identifier \"a:b\" in grouping opts, expected label"},
    {"sum by (\"a\") (foo)", "error: 1:9: unexpected string \"\\\"a\\\"\" in grouping opts, expected label"},
    {"sum by (a b) (foo)", "error: 1:11: unexpected identifier \"b\" in grouping opts, expected \",\" or \")\""},
    {"a * on x b", "error: 1:8: unexpected identifier \"x\" in grouping opts, expected \"(\""},
    {"sum()", "error: 1:1: no arguments for aggregate expression provided"},
    {"topk(a)", "error: 1:1: wrong number of arguments for aggregate expression provided, expected 2, got 1"},
    {"sum(a,)", "error: 1:6: trailing commas not allowed in function call args"},
    {"rate(a[5m] b)", "error: 1:12: unexpected identifier \"b\" in function call, expected \",\" or \")\""},
    {"nope(a)", "error: 1:1: unknown function with name \"nope\""},
    {"Rate(a[5m])", "error: 1:1: unknown function with name \"Rate\""},
    // Type rules.
    {"1 > 2", "error: 1:3: comparisons between scalars must use the bool modifier"},
    {"a + bool b", "error: 1:3: bool modifier can only be used on comparison operators"},
    {"1 and a", "error: 1:1: set operator \"and\" not allowed in binary scalar expression"},
    {"a + on(x) 1", "error: 1:1: vector matching only allowed between instant vectors"},
    {"a and on(x) group_left b", "error: 1:1: no grouping allowed for \"and\" operation"},
    {"a * on(x) group_left(x) b", "error: 1:3: label \"x\" must not occur in on and group clause at once"},
    {"a[5m] + 1", "error: 1:1: binary expression must contain only scalar and instant vector types"},
    {"1 + \"s\"", "error: 1:5: binary expression must contain only scalar and instant vector types"},
    {"-a[5m]", "error: 1:1: unary expression only allowed on expressions of type scalar or instant vector, got range vector"},
    {"1[5m:]", "error: 1:1: subquery is only allowed on instant vector, got scalar instead"},
    {"sum(a[5m])", "error: 1:5: expected type instant vector in aggregation expression, got range vector"},
    {"topk(a, b)", "error: 1:6: expected type scalar in aggregation parameter, got instant vector"},
    {"count_values(1, a)", "error: 1:14: expected type string in aggregation parameter, got scalar"},
    {"rate(a)", "error: 1:6: expected type range vector in call to function \"rate\", got instant vector"},
    {"label_join(a, \"d\", \",\", 1)", "error: 1:25: expected type string in call to function \"label_join\", got scalar"},
    {"time(1)", "error: 1:1: expected 0 argument(s) in call to \"time\", got 1"},
    {"round()", "error: 1:1: expected at least 1 argument(s) in call to \"round\", got 0"},
    {"hour(a, b)", "error: 1:1: expected at most 1 argument(s) in call to \"hour\", got 2"},
};

TEST(PromqlParse, RefusesWithPositionAndToken) {
  for (const auto& c : kRefusals) EXPECT_EQ(parse_outcome(c.input), c.want) << c.input;
}

// Very deep input must end in an ordinary refusal naming kMaxDepth, not in a stack overflow.
TEST(PromqlParse, DeepNestingIsRefusedNotFatal) {
  // Builds depth copies of open, then core, then depth copies of close; for example, nested(2,
  // "(", "a", ")") gives "((a))".
  const auto nested = [](int depth, std::string_view open, std::string_view core, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += core;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const auto too_deep = fmt::format("expression nests deeper than {} levels", kMaxDepth);
  // Both parentheses and calls 100 levels deep are accepted, so the limit lies above what 100
  // levels need.
  EXPECT_TRUE(parse_expression(nested(100, "(", "a", ")")).has_value());
  EXPECT_TRUE(parse_expression(nested(100, "abs(", "a", ")")).has_value());
  // The sign chain passes an empty close, giving 100000 minus signs in front of a.
  for (const auto& text : {nested(100000, "(", "a", ")"), nested(100000, "-", "a", ""),
                           nested(100000, "abs(", "a", ")"), nested(100000, "sum(", "a", ")")}) {
    const auto parsed = parse_expression(text);
    ASSERT_FALSE(parsed.has_value());
    // ends_with is used because the message starts with a position prefix.
    EXPECT_TRUE(parsed.error().message.ends_with(too_deep)) << parsed.error().message;
  }
  // Long chains of operators nest too: a + a + … is a tree as deep as it is long.
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += " + a";
  const auto parsed = parse_expression(chain);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_TRUE(parsed.error().message.ends_with(too_deep)) << parsed.error().message;
  std::string power = "a";
  for (int i = 0; i < 100000; ++i) power += " ^ a";
  // For a long chain of ^ only the refusal itself is checked, not its message.
  EXPECT_FALSE(parse_expression(power).has_value());
}

// Values print in fmt's shortest round-trip form, so 0x7FFFFFFFFFFFFFFF shows as
// 9.223372036854776e+18. Hex values up to 0x7FFFFFFFFFFFFFFF are accepted and 0x8000000000000000
// is refused. "017" reads as octal 15, but "09" is decimal 9. 1e-400 underflows to 0, while 1e400
// is refused.
TEST(PromqlLiterals, Numbers) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"1", "1"},         {"1.5", "1.5"},     {".5", "0.5"},     {"5.", "5"},
      {"1e3", "1000"},    {"1E-3", "0.001"},  {"0x1F", "31"},    {"0X1f", "31"},
      {"017", "15"},      {"09", "9"},        {"Inf", "inf"},    {"nan", "nan"},
      {"1e-400", "0"},    {"0x7FFFFFFFFFFFFFFF", "9.223372036854776e+18"},
      {"99999999999999999999", "1e+20"},
      {"1e", "invalid number \"1e\""},    {"1e+", "invalid number \"1e+\""},
      {"0x", "invalid number \"0x\""},    {"0x1.8", "invalid number \"0x1.8\""},
      {"0x8000000000000000", "invalid number \"0x8000000000000000\""},
      {"1e400", "number \"1e400\" is out of range"},
  };
  for (const auto& [text, want] : cases) {
    const auto value = number_value(text);
    EXPECT_EQ(value ? fmt::format("{}", *value) : value.error().message, want) << text;
  }
}

// Unit values are summed: 1y2w3d4h5m6s7ms is 31536000000 + 1209600000 + 259200000 + 14400000 +
// 300000 + 6000 + 7 = 33019506007 ms. Units must run from largest to smallest, each at most once,
// with integer counts. 106751d (9223286400000 ms) is accepted, while 106752d (9223372800000 ms) is
// out of range.
TEST(PromqlLiterals, Durations) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"5m", "300000"},
      {"1ms", "1"},
      {"1y2w3d4h5m6s7ms", "33019506007"},
      {"1h30m", "5400000"},
      {"106751d", "9223286400000"},
      {"292y", "9208512000000"},
      {"0s", "duration \"0s\" must be greater than 0"},
      {"5s5m", "invalid duration \"5s5m\""},
      {"1m1m", "invalid duration \"1m1m\""},
      {"1.5m", "invalid duration \"1.5m\""},
      {"5hs", "invalid duration \"5hs\""},
      {"106752d", "duration \"106752d\" is out of range"},
      {"99999999999999999999s", "duration \"99999999999999999999s\" is out of range"},
  };
  for (const auto& [text, want] : cases) {
    const auto value = duration_ms(text);
    EXPECT_EQ(value ? std::to_string(*value) : value.error().message, want) << text;
  }
}

// Lookup is exact and case-sensitive: "Rate" and the empty name both give nullptr. The entry
// exposes the types of its parameters, its return type and a variadic count.
TEST(PromqlFunctions, LookUpByExactName) {
  ASSERT_NE(find_function("rate"), nullptr);
  EXPECT_EQ(find_function("rate")->args[0], ValueType::matrix);
  EXPECT_EQ(find_function("time")->returns, ValueType::scalar);
  EXPECT_EQ(find_function("label_join")->variadic, -1);
  EXPECT_EQ(find_function("Rate"), nullptr);
  EXPECT_EQ(find_function(""), nullptr);
  EXPECT_EQ(find_function("zzz"), nullptr);
}

}  // namespace
}  // namespace mvd::spec::promql

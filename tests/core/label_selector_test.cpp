/*
 * Tests reading a LabelSelector from a JSON value with from_value, writing it back with to_value,
 * and checking label keys with check_label_key. The table rows pin both the normalized output a
 * good input writes back and the exact wording of the first failure a bad input hits. Other tests
 * build expressions from separate parts and check that writing then reading yields an equal
 * selector. The last test pins which label keys pass.
 */
#include "core/label_selector.h"

#include <gtest/gtest.h>

#include <string>

namespace mvd::core {
namespace {

using base::Json;

// The selector written back as compact JSON, else the exact message.
std::string describe(const base::Result<LabelSelector>& r) {
  // Failures return the message verbatim, so each want string must match its wording exactly,
  // quotes included.
  if (!r) return r.error().message;
  // Empty parts are left out on writing, so {} with an empty matchLabels or matchExpressions dumps
  // as {}.
  return r->to_value().dump();
}

struct SelectorCase {
  // Parsed with Json::parse before from_value sees it.
  std::string input;  // JSON text of the value form
  std::string want;
};

// Keys of 128 characters pass and keys of 129 fail, so these two fix the length limit on both
// sides.
const std::string kKey128(128, 'k');
const std::string kKey129(129, 'k');

// Checks follow the object's keys as listed: an unknown field before matchLabels wins, while a bad
// matchLabels before an unknown later field wins. Within a label, the key is checked before its
// value's type. Within an expression, the operator and its values are judged before the key, so
// "Bad" with "Bogus" reports the operator. Numbers in values become decimal strings, but 1.5 as a
// number is refused. Gt and Lt take one string of an optional minus and digits, of any length.
// Exists drops an empty values array when written.
const SelectorCase kSelectorCases[] = {
    // Shape of the selector.
    {R"({})", R"({})"},
    {R"({"matchLabels":{}})", R"({})"},
    {R"({"matchExpressions":[]})", R"({})"},
    {R"([])", "selector must be a table"},
    {R"("app=web")", "selector must be a table"},
    {R"(null)", "selector must be a table"},
    {R"({"matchlabels":{}})", R"(unknown selector field "matchlabels")"},
    {R"({"aaa":1,"matchLabels":5})", R"(unknown selector field "aaa")"},
    {R"({"matchLabels":5,"zzz":1})", "matchLabels must be a table"},
    {R"({"matchExpressions":{},"matchLabels":5})", "matchExpressions must be an array"},
    // matchLabels.
    {R"({"matchLabels":{"app":"web","ops/tier-1":""}})", R"({"matchLabels":{"app":"web","ops/tier-1":""}})"},
    {R"({"matchLabels":{"a":"any \"text\" at all"}})", R"({"matchLabels":{"a":"any \"text\" at all"}})"},
    {R"({"matchLabels":{"app":5}})", "matchLabels.app must be a string"},
    {R"({"matchLabels":{"App":"x"}})", R"(invalid label key "App")"},
    {R"({"matchLabels":{"app.":"x"}})", R"(invalid label key "app.")"},
    {R"({"matchLabels":{"_app":"x"}})", R"(invalid label key "_app")"},
    {R"({"matchLabels":{"apps and more":"x"}})", R"(invalid label key "apps and more")"},
    {R"({"matchLabels":{"Bad":5}})", R"(invalid label key "Bad")"},
    {R"({"matchLabels":{")" + kKey128 + R"(":"x"}})", R"({"matchLabels":{")" + kKey128 + R"(":"x"}})"},
    {R"({"matchLabels":{")" + kKey129 + R"(":"x"}})", R"(invalid label key ")" + kKey129 + R"(")"},
    // Expression shape.
    {R"({"matchExpressions":[5]})", "expression must be a table"},
    {R"({"matchExpressions":[{"extra":1}]})", R"(unknown expression field "extra")"},
    {R"({"matchExpressions":[{"key":"a","operator":"In","values":["x"],"extra":1}]})",
     R"(unknown expression field "extra")"},
    {R"({"matchExpressions":[{"operator":"Exists"}]})", "expression needs key"},
    {R"({"matchExpressions":[{"key":5,"operator":"Exists"}]})", "expression needs key"},
    {R"({"matchExpressions":[{"key":"tier"}]})", "expression needs operator"},
    {R"({"matchExpressions":[{"key":"tier","operator":"In","values":"web"}]})", "values must be an array"},
    {R"({"matchExpressions":[{"key":"tier","operator":"In","values":["web",true]}]})", "values must be strings"},
    {R"({"matchExpressions":[{"key":"tier","operator":"In","values":[null]}]})", "values must be strings"},
    // Operators.
    {R"({"matchExpressions":[{"key":"tier","operator":"In"}]})", "operator In needs at least one value"},
    {R"({"matchExpressions":[{"key":"tier","operator":"NotIn","values":[]}]})", "operator NotIn needs at least one value"},
    {R"({"matchExpressions":[{"key":"tier","operator":"In","values":[1,2]}]})",
     R"({"matchExpressions":[{"key":"tier","operator":"In","values":["1","2"]}]})"},
    {R"({"matchExpressions":[{"key":"tier","operator":"Exists","values":[]}]})",
     R"({"matchExpressions":[{"key":"tier","operator":"Exists"}]})"},
    {R"({"matchExpressions":[{"key":"tier","operator":"Exists","values":["x"]}]})", "operator Exists takes no values"},
    {R"({"matchExpressions":[{"key":"tier","operator":"DoesNotExist","values":["x"]}]})",
     "operator DoesNotExist takes no values"},
    {R"({"matchExpressions":[{"key":"tier","operator":"in","values":["x"]}]})", R"(unknown operator "in")"},
    {R"({"matchExpressions":[{"key":"Bad","operator":"Bogus"}]})", R"(unknown operator "Bogus")"},
    {R"({"matchExpressions":[{"key":"Bad","operator":"Exists"}]})", R"(invalid label key "Bad")"},
    {R"({"matchExpressions":[{"key":"Bad","operator":"Exists","values":["x"]}]})", "operator Exists takes no values"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["10"]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["10"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":[10]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["10"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Lt","values":["-3"]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Lt","values":["-3"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Lt","values":[-3]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Lt","values":["-3"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":[18446744073709551615]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["18446744073709551615"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["123456789012345678901234567890"]}]})",
     R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["123456789012345678901234567890"]}]})"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["1.5"]}]})", "operator Gt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["+5"]}]})", "operator Gt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["-"]}]})", "operator Gt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":[""]}]})", "operator Gt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":[" 5"]}]})", "operator Gt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Lt","values":["1","2"]}]})", "operator Lt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Lt"}]})", "operator Lt needs exactly one integer value"},
    {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":[1.5]}]})", "values must be strings"},
    {R"({"matchExpressions":[{"key":"host","operator":"Glob","values":["web-*"]}]})",
     R"({"matchExpressions":[{"key":"host","operator":"Glob","values":["web-*"]}]})"},
    {R"({"matchExpressions":[{"key":"host","operator":"NotGlob","values":["a**b","[!x]"]}]})",
     R"({"matchExpressions":[{"key":"host","operator":"NotGlob","values":["a**b","[!x]"]}]})"},
    {R"({"matchExpressions":[{"key":"host","operator":"Glob","values":["ok","[a"]}]})", R"(glob "[a": unterminated [)"},
    {R"({"matchExpressions":[{"key":"host","operator":"Glob"}]})", "operator Glob needs at least one value"},
    // Order is kept and repeats are allowed; the first failing expression decides.
    {R"({"matchExpressions":[{"key":"b","operator":"Exists"},{"key":"a","operator":"Exists"},{"key":"b","operator":"Exists"}]})",
     R"({"matchExpressions":[{"key":"b","operator":"Exists"},{"key":"a","operator":"Exists"},{"key":"b","operator":"Exists"}]})"},
    {R"({"matchExpressions":[{"key":"a","operator":"Nope"},{"extra":1}]})", R"(unknown operator "Nope")"},
};

// Output is compared as text, so key order in the written JSON and the spelling of each number are
// part of what is checked. A bad glob is reported with its pattern ahead of the compiler's
// message.
TEST(LabelSelector, ReadsWritesAndReportsExactly) {
  for (const auto& c : kSelectorCases) {
    EXPECT_EQ(describe(LabelSelector::from_value(Json::parse(c.input))), c.want) << c.input;
  }
}

TEST(LabelSelector, WritingWhatWasReadGivesAnEqualSelector) {
  // The input mixes several kinds of part: labels, a negated set, a glob, an integer bound and an
  // absence check.
  const auto read = LabelSelector::from_value(Json::parse(
      R"({"matchLabels":{"app":"web"},"matchExpressions":[{"key":"tier","operator":"NotIn","values":["a"]},)"
      R"({"key":"host","operator":"Glob","values":["w[0-9]*"]},{"key":"n","operator":"Lt","values":["7"]},)"
      R"({"key":"x","operator":"DoesNotExist"}]})"));
  ASSERT_TRUE(read) << read.error().message;
  // Reading back the written value must give an equal selector, so to_value must keep everything
  // from_value needs, including expression order and glob text.
  const auto again = LabelSelector::from_value(read->to_value());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *read);
  EXPECT_FALSE(read->empty());
  // The Glob operator holds compiled patterns and compares equal to one built by compiling the
  // same text.
  EXPECT_EQ(read->match_expressions[1].op,
            SelectorOperator(selector_op::Glob{{*compile_glob("w[0-9]*")}}));
  // operator_name gives the operator's JSON spelling, here for the last expression.
  EXPECT_EQ(operator_name(read->match_expressions[3].op), "DoesNotExist");
}

TEST(LabelSelector, BuildsExpressionsFromParts) {
  // This overload takes key, operator name and values as separate parts and applies the same
  // checks as reading from JSON, as the key failure below shows.
  auto in = MatchExpression::from_value("tier", "In", {"a", "b"});
  ASSERT_TRUE(in);
  EXPECT_EQ(in->op, SelectorOperator(selector_op::In{{"a", "b"}}));
  // to_value on a list writes a JSON array of expression objects; an empty list writes an empty
  // array.
  EXPECT_EQ(MatchExpression::to_value({*in}).dump(), R"([{"key":"tier","operator":"In","values":["a","b"]}])");
  EXPECT_EQ(MatchExpression::from_value("Tier", "In", {"a"}).error().message, R"(invalid label key "Tier")");
  EXPECT_EQ(MatchExpression::to_value({}).dump(), "[]");
}

struct KeyCase {
  std::string key;
  bool valid;
};

// Keys use lowercase ASCII letters, digits and . _ - /. They must begin and end with a letter or
// digit and hold 1 to 128 characters. Uppercase, spaces, line feeds and non-ASCII bytes all fail.
const KeyCase kKeyCases[] = {
    {"a", true},          {"9", true},          {"ops/tier-1", true}, {"a.b_c-d/e", true},
    {kKey128, true},      {kKey129, false},     {"", false},          {"App", false},
    {"-x", false},        {"x.", false},        {"x y", false},       {"/a", false},
    {"a/", false},        {"caf\xC3\xA9", false}, {"a\nb", false},
};

TEST(LabelSelector, ChecksLabelKeys) {
  for (const auto& c : kKeyCases) {
    const auto r = check_label_key(c.key);
    EXPECT_EQ(r.has_value(), c.valid) << c.key;
  }
  EXPECT_EQ(check_label_key("").error().message, R"(invalid label key "")");
  // The raw string shows the line feed is written into the message as a backslash and n, not as a
  // real line break.
  EXPECT_EQ(check_label_key("a\nb").error().message, R"(invalid label key "a\nb")");
}

}  // namespace
}  // namespace mvd::core

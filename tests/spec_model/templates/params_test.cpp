// Parameter values, reference tables and the snake-case words of parameter names.

#include <gtest/gtest.h>

#include "spec_model/templates/reference_tables.h"
#include "spec_model/templates/template_params.h"

namespace mvd::spec {
namespace {

using base::Json;

// Builds a Param with only its type and allowed values set, leaving every other field at its
// default, for calls to check_param_value.
Param param(ParamType type, std::vector<std::string> values = {}) {
  Param p;
  p.type = type;
  p.values = std::move(values);
  return p;
}

// check_param_value returns no value when it accepts and a message when it refuses. value_or("")
// turns acceptance into the empty want. Note that integer refuses 3.0 although it is whole, while
// number accepts 3. A table refuses a bare secret-shaped value but accepts one whose entries are
// secrets. A secret needs a string secretRef and tolerates extra keys.
TEST(CheckParamValue, ByType) {
  struct Case {
    ParamType type;
    std::vector<std::string> values;
    std::string_view json;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {ParamType::integer, {}, "-5", ""},
      {ParamType::integer, {}, "3.0", "expected a integer"},
      {ParamType::integer, {}, "\"3\"", "expected a integer"},
      {ParamType::number, {}, "3", ""},
      {ParamType::number, {}, "3.5", ""},
      {ParamType::number, {}, "true", "expected a number"},
      {ParamType::boolean, {}, "false", ""},
      {ParamType::boolean, {}, "0", "expected a boolean"},
      {ParamType::string, {}, "\"x\"", ""},
      {ParamType::string, {}, "1", "expected a string"},
      {ParamType::string, {"a", "c"}, "\"a\"", ""},
      {ParamType::string, {"a", "c"}, "\"b\"", "\"b\" is not one of a, c"},
      {ParamType::duration, {}, "\"90s\"", ""},
      {ParamType::duration, {}, "\"1h30m\"", ""},
      {ParamType::duration, {}, "\"abc\"", "expected a duration"},
      {ParamType::duration, {}, "90", "expected a duration"},
      // Allowed durations are compared as written, not by their length.
      {ParamType::duration, {"300s"}, "\"5m\"", "\"5m\" is not one of 300s"},
      {ParamType::duration, {"300s"}, "\"300s\"", ""},
      {ParamType::list, {}, "[1, \"a\"]", ""},
      {ParamType::list, {}, "{}", "expected a list"},
      {ParamType::table, {}, "{\"a\": {\"secretRef\": \"x\"}}", ""},
      {ParamType::table, {}, "{\"secretRef\": \"x\"}", "expected a table"},
      {ParamType::table, {}, "[]", "expected a table"},
      {ParamType::secret, {}, "{\"secretRef\": \"x\", \"note\": 1}", ""},
      {ParamType::secret, {}, "{\"secretRef\": 5}", "expected a secret"},
      {ParamType::secret, {}, "\"x\"", "expected a secret"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_param_value(param(c.type, c.values), Json::parse(c.json)).value_or(""), c.want) << c.json;
  }
}

// The refused value is quoted with its inner quote and newline escaped. This keeps the message on
// one line whatever the value holds.
TEST(CheckParamValue, QuotesTheRefusedValue) {
  EXPECT_EQ(check_param_value(param(ParamType::string, {"a"}), Json("x\"\n")).value_or(""),
            R"("x\"\n" is not one of a)");
}

// Renders a parsed reference as one short line, such as "param x {}s", with "-" for a missing
// format and "none" for no reference. Distinct forms then compare as plain strings.
std::string describe(const std::optional<TemplateReference>& reference) {
  if (!reference) return "none";
  switch (reference->kind) {
    case TemplateReference::Kind::param: return "param " + reference->name + " " + reference->format.value_or("-");
    case TemplateReference::Kind::each: return "each " + reference->format.value_or("-");
    case TemplateReference::Kind::component: return "component " + reference->name;
    case TemplateReference::Kind::tag_keys: {
      std::string out = "tagKeys";
      for (const auto& key : reference->tag_keys) out += " " + key;
      return out;
    }
  }
  return "?";
}

// Any extra key, or a main key of the wrong type, makes the table no reference at all. A format of
// the wrong type is simply dropped: {"param": "x", "format": 5} still gives "param x -".
// Non-string entries of tagKeys are skipped, so ["a", 1, "b"] gives "tagKeys a b". {"each": false}
// is not a reference.
TEST(ParseReferenceTable, Forms) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {R"("x")", "none"},
      {R"({"param": "x"})", "param x -"},
      {R"({"param": "x", "format": "{}s"})", "param x {}s"},
      {R"({"param": "x", "format": 5})", "param x -"},
      {R"({"param": 5})", "none"},
      {R"({"param": "x", "each": true})", "none"},
      {R"({"param": "x", "other": 1})", "none"},
      {R"({"each": true})", "each -"},
      {R"({"each": true, "format": "a-{}"})", "each a-{}"},
      {R"({"each": false})", "none"},
      {R"({"component": "sources.a.b"})", "component sources.a.b"},
      {R"({"component": "a", "note": "b"})", "none"},
      {R"({"component": 1})", "none"},
      {R"({"tagKeys": ["a", 1, "b"]})", "tagKeys a b"},
      {R"({"tagKeys": "a"})", "none"},
      {R"({"tagKeys": [], "x": 1})", "none"},
  };
  for (const auto& [json, want] : cases) EXPECT_EQ(describe(parse_reference_table(Json::parse(json))), want) << json;
}

// The walked instance is "sources.a.main" of a template with agent kind Vector, the template's
// only instance without forEach. Messages come out in sorted key order a, c, m, t, z, and array
// elements in place within "a". The param "known" passes. A component naming "sources.a.each" is
// refused because that instance has forEach. A component naming the walked instance itself passes.
TEST(CheckTemplateReferences, WalksDepthFirstInKeyOrder) {
  Template tmpl;
  tmpl.agent_kind = core::AgentKind::Vector;
  tmpl.params["known"] = param(ParamType::string);
  tmpl.instances["sources.a.main"] = TemplateInstance{};
  TemplateInstance repeated;
  repeated.for_each = ForEach{"known", std::nullopt};
  tmpl.instances["sources.a.each"] = repeated;
  const auto& walked = tmpl.instances.at("sources.a.main");
  std::vector<std::string> messages;
  const auto options = Json::parse(R"({
      "z": {"param": "missing"},
      "a": [{"x": {"param": "known"}}, {"component": "sources.a.each"}, {"component": "sources.a.main"}],
      "m": {"each": true, "format": "{}"},
      "t": {"tagKeys": ["a"]},
      "c": {"component": "nope"}
  })");
  check_template_references(options, ReferenceContext{tmpl, "sources.a.main", walked, false, messages});
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "sources.a.main: component \"sources.a.each\" is no instance of the template without forEach",
                          "sources.a.main: component \"nope\" is no instance of the template without forEach",
                          "sources.a.main: { each = true } needs forEach",
                          "sources.a.main: tagKeys is for telegraf templates",
                          "sources.a.main: no parameter \"missing\"",
                      }));
}

// With the fourth context field true, a component reference is refused by its form alone.
// "inputs.a" is refused even though it is an instance of the template. The empty tagKeys table
// draws no message.
TEST(CheckTemplateReferences, TelegrafRefusesComponentsWithoutLookingThemUp) {
  Template tmpl;
  tmpl.instances["inputs.a"] = TemplateInstance{};
  std::vector<std::string> messages;
  check_template_references(Json::parse(R"({"c": {"component": "inputs.a"}, "t": {"tagKeys": []}})"),
                            ReferenceContext{tmpl, "inputs.a", tmpl.instances.at("inputs.a"), true, messages});
  EXPECT_EQ(messages,
            std::vector<std::string>{"inputs.a: component references are for vector and logstash templates"});
}

// Each ASCII capital becomes "_" plus its lowercase letter, except at the very start. So
// consecutive capitals split one by one: "IPAddress" gives "i_p_address". Text that is already
// snake case passes unchanged. The non-ASCII capital in "ÄrgerX" is left as it is, giving
// "Ärger_x".
TEST(CamelToSnake, Words) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""}, {"A", "a"}, {"maxLatency", "max_latency"}, {"MaxLatency", "max_latency"},
      {"IPAddress", "i_p_address"}, {"max_latency", "max_latency"}, {"x2Y", "x2_y"}, {"ÄrgerX", "Ärger_x"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(camel_to_snake(text), want) << text;
}

}  // namespace
}  // namespace mvd::spec

/*
 * Tests Route and Template body reading through read_body, and the instance structure that
 * Template::parse builds. These two kinds report errors in their own style. Unknown keys are
 * quoted with double quotes, some errors carry no path, and nested errors are joined with ": ".
 * The cases pin which of two faulty keys is named first and which values are dropped on write.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::Case;
using testing::expected;
using testing::read_body;

TEST(Route, ReadsAndReportsExactly) {
  // The output table is kept as given, including unknown keys and nested arrays. An empty teams
  // list, or a usableBy without teams, drops usableBy entirely. A missing output and a non-table
  // output give the same message. A non-table usableBy and a non-table body both give "expected a
  // table" with no path. Team entries are checked by position, as in usableBy.teams: [0]. An
  // unknown key is reported before a missing agentKind. agentKind marovindale-agent is refused
  // with a message naming what configures it.
  const Case cases[] = {
      {R"({"agentKind": "vector", "output": {"type": "http", "n": [1, 2]}})", ""},
      {R"({"agentKind": "vector", "output": {}})", ""},
      {R"({"agentKind": "vector", "usableBy": {"teams": ["a", "b"]}, "output": {}})", ""},
      {R"({"agentKind": "vector", "usableBy": {"teams": []}, "output": {}})", R"({"agentKind":"vector","output":{}})"},
      {R"({"agentKind": "vector", "usableBy": {}, "output": {}})", R"({"agentKind":"vector","output":{}})"},
      {R"({"agentKind": "vector"})", "error: route needs an [spec.output] table"},
      {R"({"agentKind": "vector", "output": "x"})", "error: route needs an [spec.output] table"},
      {R"({"agentKind": "vector", "usableBy": "x", "output": {}})", "error: expected a table"},
      {R"({"agentKind": "vector", "usableBy": {"team": []}, "output": {}})", R"(error: unknown field "team")"},
      {R"({"agentKind": "vector", "usableBy": {"teams": [1]}, "output": {}})",
       "error: usableBy.teams: [0]: invalid type: integer `1`, expected a string"},
      {R"({"agentKind": "vector", "usableBy": {"teams": "a"}, "output": {}})",
       R"(error: usableBy.teams: invalid type: string "a", expected a sequence)"},
      {R"({"zz": 1})", R"(error: unknown field "zz")"},
      {R"({"output": {}})", "error: missing agentKind"},
      {R"({"agentKind": "marovindale-agent", "output": {}})",
       "error: agentKind marovindale-agent is configured by Journey and Usage objects"},
      {R"([])", "error: expected a table"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Route, c.spec), expected(c)) << c.spec;
}

TEST(Template, ReadsAndReportsExactly) {
  // A param with required false, alert false and empty values is written back with only its type.
  // forEach ["regions"] sets param only. Alert arrays fill expr, absent, window, for, so ["x"]
  // stops at window with length 2, and eight elements exceed seven. Empty usableBy, params,
  // instances and alerts are dropped. Template instances refuse ensure and merge, and that check
  // covers every instance before unknown fields are looked at. So with "a" holding bogus and "b"
  // holding ensure, b is named. With merge and ensure together, ensure is named.
  const Case cases[] = {
      {R"({"agentKind": "telegraf"})", ""},
      {R"({"agentKind": "telegraf", "usableBy": {"teams": ["a"]}, "useTag": "use",
           "params": {"n": {"type": "integer", "required": true, "default": 5, "values": ["a"], "alert": true,
                            "description": "d"},
                      "s": {"type": "string"}},
           "instances": {"inputs.cpu": {"options": {"x": "$param.n"}, "raw": "r", "notes": "n",
                                        "forEach": {"param": "regions", "tag": "region"}},
                         "inputs.mem": {}},
           "alerts": {"high": {"expr": "x > 1", "window": "5m", "for": "1m", "summary": "s", "description": "d",
                               "labels": {"sev": "1"}},
                      "gone": {"absent": "up", "window": "5m", "for": "0s"}}})",
       ""},
      {R"({"agentKind": "telegraf", "params": {"p": {"type": "list", "required": false, "alert": false, "values": []}}})",
       R"({"agentKind":"telegraf","params":{"p":{"type":"list"}}})"},
      {R"({"agentKind": "telegraf", "instances": {"i": {"forEach": ["regions"]}}})",
       R"({"agentKind":"telegraf","instances":{"i":{"forEach":{"param":"regions"}}}})"},
      {R"({"agentKind": "telegraf", "alerts": {"a": ["e", "b", "5m", "1m"]}})",
       R"({"agentKind":"telegraf","alerts":{"a":{"absent":"b","expr":"e","for":"1m","window":"5m"}}})"},
      {R"({"agentKind": "telegraf", "usableBy": {"teams": []}, "params": {}, "instances": {}, "alerts": {}})",
       R"({"agentKind":"telegraf"})"},
      {R"({"agentKind": "telegraf", "zz": 1})", R"(error: unknown field "zz")"},
      {R"({"agentKind": "telegraf", "useTag": 5, "params": 5})", "error: useTag must be a string"},
      {R"({"agentKind": "telegraf", "params": {"interval": {"type": "float"}}})",
       "error: params: interval.type: unknown variant `float`, expected one of `string`, `integer`, `number`, "
       "`boolean`, `duration`, `list`, `table`, `secret`"},
      {R"({"agentKind": "telegraf", "params": {"p": {"type": 3}}})",
       "error: params: p.type: invalid type: integer `3`, expected string or map"},
      {R"({"agentKind": "telegraf", "params": {"p": {"type": "string", "required": "yes"}}})",
       R"(error: params: p.required: invalid type: string "yes", expected a boolean)"},
      {R"({"agentKind": "telegraf", "params": {"cpu": {"type": "string", "values": ["a", 5]}}})",
       "error: params: cpu.values[1]: invalid type: integer `5`, expected a string"},
      {R"({"agentKind": "telegraf", "params": {"p": {}}})", "error: params: p: missing field `type`"},
      {R"({"agentKind": "telegraf", "params": {"p": []}})",
       "error: params: p: invalid length 0, expected struct Param with 6 elements"},
      {R"({"agentKind": "telegraf", "params": {"p": {"type": "string"}}, "usableBy": 5})", "error: expected a table"},
      {R"({"agentKind": "telegraf", "params": {"p": {"type": "bad"}}, "usableBy": 5})",
       "error: params: p.type: unknown variant `bad`, expected one of `string`, `integer`, `number`, `boolean`, "
       "`duration`, `list`, `table`, `secret`"},
      {R"({"agentKind": "telegraf", "alerts": {"a": {}}})", "error: alerts: a: missing field `window`"},
      {R"({"agentKind": "telegraf", "alerts": {"a": {"window": "5m"}}})", "error: alerts: a: missing field `for`"},
      {R"({"agentKind": "telegraf", "alerts": {"a": ["x"]}})",
       "error: alerts: a: invalid length 2, expected struct Alert with 7 elements"},
      {R"({"agentKind": "telegraf", "alerts": {"a": ["e", null, "5m", "1m", null, null, {}, 8]}})",
       "error: alerts: a: invalid length 8, expected fewer elements in array"},
      {R"({"agentKind": "telegraf", "instances": []})", "error: instances must be a table"},
      {R"({"agentKind": "telegraf", "instances": {"i": "x"}})", R"(error: instances."i" must be a table)"},
      {R"({"agentKind": "telegraf", "instances": {"i": {"merge": {}, "ensure": "present"}}})",
       R"(error: instances."i": template instances take no ensure)"},
      {R"({"agentKind": "telegraf", "instances": {"i": {"merge": {}}}})",
       R"(error: instances."i": template instances take no merge)"},
      {R"({"agentKind": "telegraf", "instances": {"a": {"bogus": 1}, "b": {"ensure": "absent"}}})",
       R"(error: instances."b": template instances take no ensure)"},
      {R"({"agentKind": "telegraf", "instances": {"a": {"bogus": 1}, "b": {}}})",
       R"(error: instances."a": unknown field "bogus")"},
      {R"({"agentKind": "telegraf", "instances": {"cpu": {"forEach": {}}}})",
       R"(error: instances."cpu".forEach: missing field `param`)"},
      {R"({"agentKind": "telegraf", "instances": {"cpu": {"forEach": "x"}}})",
       R"(error: instances."cpu".forEach: invalid type: string "x", expected struct ForEach)"},
      {R"({"agentKind": "telegraf", "instances": {"cpu": {"forEach": []}}})",
       R"(error: instances."cpu".forEach: invalid length 0, expected struct ForEach with 2 elements)"},
      {R"({"agentKind": "telegraf", "instances": {"cpu": {"forEach": {"name": "n", "param": "p"}}}})",
       R"(error: instances."cpu".forEach: name: unknown field `name`, expected `param` or `tag`)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Template, c.spec), expected(c)) << c.spec;
}

TEST(Template, PairsEachInstanceWithItsRepetition) {
  // Template::parse is called directly so the parsed structure can be inspected. Each instance
  // name maps to its inner instance plus an optional for_each.
  auto read = Template::parse(base::Json::parse(
      R"({"agentKind": "vector", "instances": {"a": {"forEach": {"param": "p"}}, "b": {"options": {"x": 1}}}})"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->instances.size(), 2u);
  const auto& a = read->instances.at("a");
  // An instance given only forEach still gets an inner instance that is not absent and has no
  // options. An instance without forEach has no for_each.
  ASSERT_TRUE(a.for_each);
  EXPECT_EQ(a.for_each->param, "p");
  EXPECT_FALSE(a.instance.absent);
  EXPECT_TRUE(a.instance.options.empty());
  EXPECT_FALSE(read->instances.at("b").for_each);
}

}  // namespace
}  // namespace mvd::spec

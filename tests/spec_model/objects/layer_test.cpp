/*
 * Tests reading a Layer spec body and writing it back. It also tests the Use and UseDefaults
 * records within a Layer. layer() runs read_body for SpecKind::Layer, so each case yields the
 * written JSON or "error: " and the first fault. Further checks cover the agentVersions
 * requirement, the rule that a Use's tags override the defaults, and the refusal of keys repeated
 * in JSON text.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::Case;
using testing::expected;
using testing::read_body;

// Binds read_body to SpecKind::Layer so each case needs only the spec text.
std::string layer(std::string_view spec) { return read_body(SpecKind::Layer, spec); }

// precedence is accepted from -5 up to 9223372036854775807, the largest signed 64-bit value. Cases
// with an empty want leave the expectation to testing::expected. The others spell out the written
// JSON: keys are sorted, empty tables and lists are dropped, as are an empty useDefaults or
// alertLabels and a present ensure, and a Use given as an array ["tpl"] comes back as a table with
// template.
TEST(Layer, ReadsEveryKeyAndWritesBackWhatIsNotEmpty) {
  const Case cases[] = {
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}})", ""},
      {R"({"precedence": -5, "agentKind": "telegraf", "selector": {}})", ""},
      {R"({"precedence": 9223372036854775807, "agentKind": "telegraf", "selector": {}})", ""},
      {R"({"precedence": 1, "agentKind": "elastic-agent", "agentVersions": ">= 8.1, <9", "upgradeTo": "9.5.6-rc.1+b7",
           "routes": ["out", "backup"], "selector": {"matchLabels": {"env": "prod"}},
           "tags": {"env": "prod"}, "tagsFromLabels": {"site": "topology/site"},
           "useDefaults": {"tags": {"a": "1"}, "alertLabels": {"team": "t"}},
           "uses": {"cpu": {"template": "cpu", "with": {"n": [1, {"b": true}]}, "tags": {"b": "3"},
                            "alertLabels": {"sev": "2"}, "notes": "n"}},
           "instances": {"inputs.cpu": {"options": {"percpu": true}, "merge": {"tags": "append"}},
                         "inputs.mem": {"ensure": "absent", "raw": "[x]", "notes": "gone"}}})",
       ""},
      // empty tables and lists, an empty useDefaults and a present ensure are left out
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "routes": [], "tags": {}, "tagsFromLabels": {},
           "useDefaults": {}, "uses": {}, "instances": {"i": {"ensure": "present"}}})",
       R"({"agentKind":"telegraf","instances":{"i":{}},"precedence":1,"selector":{}})"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "useDefaults": {"tags": {"a": "1"}, "alertLabels": {}}})",
       R"({"agentKind":"telegraf","precedence":1,"selector":{},"useDefaults":{"tags":{"a":"1"}}})"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"u": ["tpl"]}})",
       R"({"agentKind":"telegraf","precedence":1,"selector":{},"uses":{"u":{"template":"tpl"}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(layer(c.spec), expected(c)) << c.spec;
}

// Only the first fault is reported. Unknown fields come before precedence. precedence must be an
// integer that fits in 64 bits, so 1.0, "1" and 9223372036854775808 all fail. selector is checked
// before tags and uses, as the case with tags and uses set to 5 shows. A tag named in both tags
// and tagsFromLabels is refused, and upgradeTo needs an elastic-agent layer and a three-part
// version.
TEST(Layer, ReportsTheFirstFaultWithItsOwnMessage) {
  const Case cases[] = {
      {R"({})", "error: missing or non-integer precedence"},
      {R"([])", "error: expected a table"},
      {R"({"colour": 1, "bogus": 1, "precedence": "x"})", R"(error: unknown field "bogus")"},
      {R"({"precedence": 1.0, "agentKind": "telegraf", "selector": {}})", "error: missing or non-integer precedence"},
      {R"({"precedence": "1", "agentKind": "telegraf", "selector": {}})", "error: missing or non-integer precedence"},
      {R"({"precedence": 9223372036854775808, "agentKind": "telegraf", "selector": {}})",
       "error: missing or non-integer precedence"},
      {R"({"precedence": 1, "selector": {}})", "error: missing agentKind"},
      {R"({"precedence": 1, "agentKind": 3, "selector": {}})", "error: missing agentKind"},
      {R"({"precedence": 1, "agentKind": "Vector", "selector": {}})", R"(error: unknown AgentKind "Vector")"},
      {R"({"precedence": 1, "agentKind": "marovindale-agent", "selector": {}})",
       "error: agentKind marovindale-agent is configured by Journey and Usage objects"},
      {R"({"precedence": 1, "agentKind": "telegraf", "agentVersions": 8, "selector": {}})",
       "error: agentVersions must be a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "agentVersions": "abc", "selector": {}})",
       R"(error: agentVersions "abc": invalid version part "abc")"},
      {R"({"precedence": 1, "agentKind": "telegraf", "agentVersions": " ", "selector": {}})",
       R"(error: agentVersions " ": empty requirement)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "agentVersions": "1.*.3", "selector": {}})",
       R"(error: agentVersions "1.*.3": only wildcards may follow a wildcard in "1.*.3")"},
      {R"({"precedence": 1, "agentKind": "telegraf", "tags": 5, "uses": 5})",
       "error: missing selector (use selector = {} for every host)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": "all"})", "error: selector: selector must be a table"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "tags": []})", "error: tags must be a table"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "tags": {"env": "p", "tier": 2}})",
       "error: tags.tier must be a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "tagsFromLabels": {"a.b": 1}})",
       "error: tagsFromLabels: a.b: invalid type: integer `1`, expected a string (a table of tag name = label key)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "tagsFromLabels": []})",
       "error: tagsFromLabels: invalid type: sequence, expected a map (a table of tag name = label key)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "tags": {"env": "p"}, "tagsFromLabels": {"env": "e"}})",
       "error: tag env is both in tags and tagsFromLabels"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "upgradeTo": 9})", "error: upgradeTo must be a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "upgradeTo": "9.5.6"})",
       "error: upgradeTo is for elastic-agent layers"},
      {R"({"precedence": 1, "agentKind": "elastic-agent", "selector": {}, "upgradeTo": "9.5"})",
       R"(error: upgradeTo "9.5" is not a version like 9.5.6)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "useDefaults": {"x": 1}})",
       "error: useDefaults: x: unknown field `x`, expected `tags` or `alertLabels`"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "useDefaults": "x"})",
       R"(error: useDefaults: invalid type: string "x", expected struct UseDefaults)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"cpu": {"template": 5}}})",
       "error: uses: cpu.template: invalid type: integer `5`, expected a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"web": {}}})",
       "error: uses: web: missing field `template`"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"web": {"version": 1, "template": "t"}}})",
       "error: uses: web.version: unknown field `version`, expected one of `template`, `with`, `tags`, `alertLabels`, `notes`"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"web": {"template": "t", "tags": {"env": 1}}}})",
       "error: uses: web.tags.env: invalid type: integer `1`, expected a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"b": {}, "a": {"Template": "t"}}})",
       "error: uses: a.Template: unknown field `Template`, expected one of `template`, `with`, `tags`, `alertLabels`, `notes`"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": "x"})",
       R"(error: uses: invalid type: string "x", expected a map)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"u": 5}})",
       "error: uses: u: invalid type: integer `5`, expected struct Use"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "uses": {"u": []}})",
       "error: uses: u: invalid length 0, expected struct Use with 5 elements"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "routes": ["a", 1]})",
       "error: routes: [1]: invalid type: integer `1`, expected a string"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "routes": "a"})",
       R"(error: routes: invalid type: string "a", expected a sequence)"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "instances": {"i.a": {"forEach": {}}}})",
       R"(error: instances."i.a": unknown field "forEach")"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "instances": {"cpu": {"forEach": {"param": "p"}}}})",
       R"(error: instances."cpu": unknown field "forEach"; instance keys are one quoted key: [spec.instances."cpu.forEach.param"])"},
      {R"({"precedence": 1, "agentKind": "telegraf", "selector": {}, "instances": 5})",
       "error: instances must be a table"},
  };
  // Each case has its own message, so the exact text is compared rather than just failure.
  for (const auto& c : cases) EXPECT_EQ(layer(c.spec), c.want) << c.spec;
}

// The requirement keeps its original text, spaces included, for writing back. It is also parsed
// into comparators: " ^0.40 " gives one caret comparator.
TEST(Layer, KeepsTheRequirementTextAsWritten) {
  auto read = Layer::parse(base::Json::parse(
      R"({"precedence": 1, "agentKind": "vector", "selector": {}, "agentVersions": " ^0.40 "})"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->agent_versions);
  EXPECT_EQ(read->agent_versions->text, " ^0.40 ");
  ASSERT_EQ(read->agent_versions->comparators.size(), 1u);
  EXPECT_EQ(read->agent_versions->comparators[0].op, VersionOp::caret);
  EXPECT_EQ(read->to_json()["agentVersions"], " ^0.40 ");
}

// Tags b and sev are given both by the Use and by the defaults, and the Use's value wins for each.
// Keys found only in the defaults (a) or only in the Use (c, team) are kept. The defaults object
// is not changed.
TEST(Use, EffectiveTagsPutTheUseOverTheDefaults) {
  UseDefaults defaults{{{"a", "1"}, {"b", "2"}}, {{"sev", "low"}}};
  Use use;
  use.tags = {{"b", "3"}, {"c", "4"}};
  use.alert_labels = {{"sev", "high"}, {"team", "t"}};
  EXPECT_EQ(use.effective_tags(defaults), (StringTable{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
  EXPECT_EQ(use.effective_alert_labels(defaults), (StringTable{{"sev", "high"}, {"team", "t"}}));
  EXPECT_EQ(defaults.tags.at("b"), "2");
}

}  // namespace
}  // namespace mvd::spec

namespace mvd::spec {
namespace {

// A JSON value holds each key once; written as text, a table can repeat one.
TEST(UseRecords, RefuseAKeyGivenTwiceInText) {
  // Each case holds JSON text together with the start of the expected message, or "ok" when the
  // read should succeed.
  struct TextCase {
    std::string_view text;
    std::string_view want;
  };
  const TextCase cases[] = {
      {R"({"tags": {}, "tags": {}})", "duplicate field `tags`"},
      {R"({"tags": {}, "alertLabels": {}, "alertLabels": {}})", "duplicate field `alertLabels`"},
      {R"({"alertLabels": {"a": "1"}, "tags": {"b": "2"}})", "ok"},
  };
  // Only the message prefix is compared, because the reader appends where the key stands.
  for (const auto& c : cases) {
    auto read = base::from_json_text<UseDefaults>(c.text);
    // The text reader adds where the key stands; the message itself comes first.
    auto got = read ? std::string("ok") : read.error().message;
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << " gave " << got;
  }
  // Use refuses a repeated template the same way UseDefaults refuses repeated tables.
  auto use = base::from_json_text<Use>(R"({"template": "a", "template": "b"})");
  ASSERT_FALSE(use);
  EXPECT_TRUE(use.error().message.starts_with("duplicate field `template`")) << use.error().message;
}

}  // namespace
}  // namespace mvd::spec

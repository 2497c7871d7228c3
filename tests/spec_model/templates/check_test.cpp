// The template check, over Template documents written in TOML.

#include <gtest/gtest.h>

#include "spec_model/templates/template_check.h"
#include "spec_model/templates/test_support.h"

namespace mvd::spec {
namespace {

using testing::lines_of;
using testing::load_outcome;
using testing::record_from_toml;
using testing::toml_document;

// Parses the TOML body as a record of kind "Template", runs check_template under a fixed path and
// returns the findings as lines. An empty vector means the template passed. Each expected line
// elsewhere in this file is a diagnostic code, its message and its location in the spec, joined by
// "|".
std::vector<std::string> template_check(std::string_view spec) {
  const auto tmpl = record_from_toml<Template>("Template", spec);
  std::vector<Diagnostic> list;
  check_template("templates/x.toml", tmpl, list);
  // Every diagnostic must carry the path handed to check_template, which is why the returned lines
  // can leave the file out and the cases never mention it.
  for (const auto& d : list) EXPECT_EQ(d.file, "templates/x.toml");
  return lines_of(list);
}

// The Parameters cases append this minimal instance table after their own text. Without it each of
// them would also draw the "a template needs at least one instance" finding that the first
// Instances case expects.
constexpr std::string_view kInstance = "[instances.\"inputs.cpu\"]\n";

// The shape a telegraf template with alerts takes: an alert parameter, a repeated
// instance tagged per URL, one alert on an expression and one on an absent series.
constexpr std::string_view kCanonical = R"(agentKind = "telegraf"
useTag = "service"

[params]
urls = { type = "list", required = true }
maxLatency = { type = "number", default = 0.5, alert = true }
timeout = { type = "duration", default = "5s" }

[instances."inputs.http_response"]
options = { urls = [{ each = true }], response_timeout = { param = "timeout" } }
forEach = { param = "urls", tag = "url" }

[alerts.Slow]
expr = "avg_over_time(http_response_response_time[$window]) > $param.maxLatency"
window = "5m"
for = "10m"
summary = "slow responses"
labels = { severity = "warning" }

[alerts.Down]
absent = "http_response_result_code"
window = "10m"
for = "5m"
)";

// The same text must pass both the direct check and a full document load through load_outcome. A
// clean load reports the single line "ok" rather than an empty list.
TEST(CheckTemplate, TheCanonicalTemplateLoads) {
  EXPECT_EQ(template_check(kCanonical), std::vector<std::string>{});
  EXPECT_EQ(load_outcome("templates/web-checks.toml", toml_document("Template", "web-checks", kCanonical)),
            std::vector<std::string>{"ok"});
}

// Each case holds only a [params] table. The loop wraps it in a telegraf agent kind and kInstance,
// so the expected lines are the parameter findings alone, in the order the check emits them.
TEST(CheckTemplate, Parameters) {
  struct Case {
    std::string spec;
    std::vector<std::string> want;
  };
  // Names of 63 characters are accepted and names of 64 are refused, with the same pattern message
  // as a bad character. The length limit therefore sits between the two, even though the message
  // states only the pattern.
  const std::string name63(63, 'a');
  const std::string name64(64, 'a');
  // An integer parameter that is required and has the default 3.0 draws two findings: the type
  // finding first, then the required finding. With the default 3 only the second remains.
  // maxLatency and max_latency both give the word max_latency under camel_to_snake (see
  // CamelToSnake), so only the later key is reported. applied is refused on its own, with no other
  // parameter to clash with.
  const std::vector<Case> cases = {
      {"[params]\n\"1x\" = { type = \"string\" }\n",
       {"template.param_name|parameter name \"1x\" must match [A-Za-z][A-Za-z0-9_]*|spec.params.1x"}},
      {"[params]\n\"x-y\" = { type = \"string\" }\n",
       {"template.param_name|parameter name \"x-y\" must match [A-Za-z][A-Za-z0-9_]*|spec.params.x-y"}},
      {"[params]\n" + name63 + " = { type = \"string\" }\n", {}},
      {"[params]\n" + name64 + " = { type = \"string\" }\n",
       {"template.param_name|parameter name \"" + name64 + "\" must match [A-Za-z][A-Za-z0-9_]*|spec.params." + name64}},
      // The default is judged against the type; a required parameter may not have one.
      {"[params]\nn = { type = \"integer\", required = true, default = 3.0 }\n",
       {"template.param_default|default of n: expected a integer|spec.params.n",
        "template.param_default|parameter n is required and has a default|spec.params.n"}},
      {"[params]\nn = { type = \"integer\", required = true, default = 3 }\n",
       {"template.param_default|parameter n is required and has a default|spec.params.n"}},
      {"[params]\nb = { type = \"boolean\", values = [\"x\"] }\n",
       {"template.param_values|values are for string parameters (b)|spec.params.b"}},
      {"[params]\ns = { type = \"string\", values = [\"a\", \"c\"], default = \"b\" }\n",
       {"template.param_default|default of s: \"b\" is not one of a, c|spec.params.s"}},
      // Capital letters sort before "_": maxLatency comes first and keeps its word.
      {"[params]\nmaxLatency = { type = \"number\", alert = true }\nmax_latency = { type = \"number\", alert = true }\n",
       {"template.alert_param|alert parameter max_latency repeats or reserves a marker field|spec.params.max_latency"}},
      {"[params]\napplied = { type = \"integer\", alert = true }\n",
       {"template.alert_param|alert parameter applied repeats or reserves a marker field|spec.params.applied"}},
  };
  // The cases hold only fragments. The full text put together here is streamed on failure, so a
  // broken case shows the exact TOML that was checked.
  for (const auto& c : cases) {
    const auto spec = "agentKind = \"telegraf\"\n" + std::string(c.spec) + std::string(kInstance);
    EXPECT_EQ(template_check(spec), c.want) << spec;
  }
}

// A string alert parameter in a non-telegraf template draws two findings at the same location. The
// finding about its type comes before the finding about the agent kind.
TEST(CheckTemplate, AlertParameterOfAnotherKindAndType) {
  EXPECT_EQ(template_check("agentKind = \"elastic-agent\"\n[params]\nlimit = { type = \"string\", alert = true }\n"
                  "[instances.\"inputs.x\"]\n"),
            (std::vector<std::string>{
                "template.alert_param|alert parameter limit must be an integer or number|spec.params.limit",
                "template.alerts_telegraf|alert parameters are for telegraf templates|spec.params.limit"}));
}

// Each case names its own agent kind, because the accepted instance keys and naming rules differ
// by kind. An empty spec leaves only the agentKind line and so gives the no-instances finding.
// Instance keys appear quoted in locations because they contain dots.
TEST(CheckTemplate, Instances) {
  struct Case {
    std::string_view kind;
    std::string spec;
    std::vector<std::string> want;
  };
  // For the vector kind a key needs a third part: "markers" passes, while "marker" exactly and any
  // "marker-" prefix are refused. A third tag over the same parameter yields one finding at
  // spec.instances itself, not at the instance. In the last case the option keys sort as c, deep,
  // t, x. The findings follow that order (component, each, param), and the tagKeys table under t
  // draws nothing.
  const std::vector<Case> cases = {
      {"telegraf", "", {"template.no_instances|a template needs at least one instance|spec.instances"}},
      // A key the agent kind refuses is reported alone, whatever its forEach says.
      {"telegraf", "[instances.\"nonsense\"]\nforEach = { param = \"missing\" }\n",
       {"spec.instance_key|instance key \"nonsense\": section must be one of inputs, outputs, processors, aggregators, "
        "secretstores, settings|spec.instances.\"nonsense\""}},
      {"telegraf", "[instances.\"settings.agent\"]\n",
       {"template.settings|templates hold no settings instances|spec.instances.\"settings.agent\""}},
      {"vector", "[instances.\"sources.demo\"]\n",
       {"template.vector_name|sources.demo: vector template instances are named (<section>.<type>.<name>), the name "
        "joins the component id|spec.instances.\"sources.demo\""}},
      {"vector", "[instances.\"sources.demo.main\"]\n", {}},
      {"vector", "[instances.\"sources.demo.markers\"]\n", {}},
      {"vector", "[instances.\"sources.demo.marker\"]\n",
       {"template.reserved_name|sources.demo.marker: instance names marker and marker-\u2026 are "
        "reserved|spec.instances.\"sources.demo.marker\""}},
      {"vector", "[instances.\"sources.demo.marker-1\"]\n",
       {"template.reserved_name|sources.demo.marker-1: instance names marker and marker-\u2026 are "
        "reserved|spec.instances.\"sources.demo.marker-1\""}},
      {"telegraf", "[instances.\"inputs.x\"]\nforEach = { param = \"urls\" }\n",
       {"template.unknown_param|inputs.x: forEach names no parameter \"urls\"|spec.instances.\"inputs.x\""}},
      {"telegraf", "[params]\nurls = { type = \"string\" }\n[instances.\"inputs.x\"]\nforEach = { param = \"urls\" }\n",
       {"template.for_each|inputs.x: forEach parameter urls is not a list|spec.instances.\"inputs.x\""}},
      // Two tagged repetitions over the same parameter and tag are one pair; a third tag is not.
      {"telegraf",
       "[params]\nu = { type = \"list\" }\n"
       "[instances.\"inputs.a\"]\nforEach = { param = \"u\", tag = \"url\" }\n"
       "[instances.\"inputs.b\"]\nforEach = { param = \"u\", tag = \"url\" }\n",
       {}},
      {"telegraf",
       "[params]\nu = { type = \"list\" }\n"
       "[instances.\"inputs.a\"]\nforEach = { param = \"u\", tag = \"url\" }\n"
       "[instances.\"inputs.b\"]\nforEach = { param = \"u\", tag = \"url\" }\n"
       "[instances.\"inputs.c\"]\nforEach = { param = \"u\", tag = \"site\" }\n",
       {"template.for_each|every tagged forEach of a template names the same parameter and tag|spec.instances"}},
      {"elastic-agent", "[params]\nu = { type = \"list\" }\n[instances.\"inputs.a\"]\nforEach = { param = \"u\", tag = \"url\" }\n",
       {"template.tags_telegraf|forEach tags are for telegraf templates|spec.instances.\"inputs.a\""}},
      // References inside the options, wherever they sit.
      {"telegraf",
       "[instances.\"inputs.a\"]\noptions = { x = { param = \"nope\" }, deep = [[{ each = true }]], "
       "c = { component = \"inputs.a\" }, t = { tagKeys = [\"a\"] } }\n",
       {"template.reference|inputs.a: component references are for vector and logstash templates|spec.instances.\"inputs.a\"",
        "template.reference|inputs.a: { each = true } needs forEach|spec.instances.\"inputs.a\"",
        "template.reference|inputs.a: no parameter \"nope\"|spec.instances.\"inputs.a\""}},
  };
  // The agent kind line always comes first, so an empty case text still yields a document with a
  // kind.
  for (const auto& c : cases) {
    const auto spec = "agentKind = \"" + std::string(c.kind) + "\"\n" + c.spec;
    EXPECT_EQ(template_check(spec), c.want) << spec;
  }
}

// A single instance "inputs.a" over the list parameter u is varied only in useTag and its forEach
// tag. This isolates the tag rules from the other checks.
TEST(CheckTemplate, Tags) {
  struct Case {
    std::string_view kind;
    std::string_view use_tag;  // empty: none
    std::string_view for_each_tag;
    std::vector<std::string> want;
  };
  const std::string location = "spec.instances.\"inputs.a\"";
  // Builds the expected finding for a refused forEach tag, always located at the one instance.
  const auto refused = [&](std::string_view tag) {
    return "template.tag|inputs.a: invalid or reserved forEach tag \"" + std::string(tag) + "\"|" + location;
  };
  // "_" and "_a" pass while "__x" and a leading digit are refused. host, template and
  // template_version are refused as forEach tags. So is the template's own useTag ("svc"). A
  // useTag of host is refused at spec.useTag. In the elastic-agent case there is no forEach tag,
  // so only the useTag findings remain: the kind finding first, then the validity finding.
  const std::vector<Case> cases = {
      {"telegraf", "svc", "_", {}},
      {"telegraf", "svc", "_a", {}},
      {"telegraf", "svc", "svc", {refused("svc")}},
      {"telegraf", "svc", "host", {refused("host")}},
      {"telegraf", "svc", "template", {refused("template")}},
      {"telegraf", "svc", "template_version", {refused("template_version")}},
      {"telegraf", "svc", "__x", {refused("__x")}},
      {"telegraf", "svc", "1a", {refused("1a")}},
      {"telegraf", "host", "url", {"template.tag|invalid or reserved useTag \"host\"|spec.useTag"}},
      {"elastic-agent", "1a", "",
       {"template.tags_telegraf|useTag is for telegraf templates|spec.useTag",
        "template.tag|invalid or reserved useTag \"1a\"|spec.useTag"}},
  };
  // An empty use_tag drops the useTag line entirely rather than writing an empty string.
  for (const auto& c : cases) {
    std::string spec = "agentKind = \"" + std::string(c.kind) + "\"\n";
    if (!c.use_tag.empty()) spec += "useTag = \"" + std::string(c.use_tag) + "\"\n";
    spec += "[params]\nu = { type = \"list\" }\n[instances.\"inputs.a\"]\n";
    // An empty for_each_tag leaves the instance without forEach, so no tag finding can arise from
    // it.
    if (!c.for_each_tag.empty()) spec += "forEach = { param = \"u\", tag = \"" + std::string(c.for_each_tag) + "\" }\n";
    EXPECT_EQ(template_check(spec), c.want) << spec;
  }
}

// Every spec carries the integer alert parameter limit and the instance "inputs.a", so only the
// alert table varies. Cases may refer to $param.limit as a valid alert parameter.
TEST(CheckTemplate, Alerts) {
  struct Case {
    std::string_view kind;
    std::string_view use_tag;
    std::string alerts;
    std::vector<std::string> want;
  };
  // When an alert has both expr and absent, the bad window, for and labels in that case go
  // unreported, so that finding stops the alert's other checks. Label keys "_" and "_x" pass, even
  // with a newline as value, while "1a" and "__name" are refused. They are listed as "1a" before
  // "__name". A repeated $param.x is reported once per occurrence. A window of "5x" gives both a
  // duration finding and an expression finding.
  const std::vector<Case> cases = {
      {"elastic-agent", "", "[alerts.A]\nexpr = \"up\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.alerts_telegraf|alerts are for telegraf templates|spec.alerts"}},
      // Without useTag nothing else about the alerts is looked at, bad names included.
      {"telegraf", "", "[alerts.bad]\nexpr = \"up\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.use_tag|a template with alerts sets useTag: its alerts tell the uses apart by it|spec.useTag"}},
      {"telegraf", "svc", "[alerts.bad]\nexpr = \"up\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.alert_name|alert name \"bad\" must match [A-Z][A-Za-z0-9_]*|spec.alerts.bad"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up\"\nabsent = \"up\"\nwindow = \"x\"\nfor = \"y\"\nlabels = { 1a = \"b\" }\n",
       {"template.alert|alert A has either expr or absent|spec.alerts.A"}},
      {"telegraf", "svc", "[alerts.A]\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.alert|alert A has either expr or absent|spec.alerts.A"}},
      // The window is rendered as written, and 5x is no PromQL duration either.
      {"telegraf", "svc", "[alerts.Slow]\nexpr = \"up\"\nwindow = \"5x\"\nfor = \"1m\"\n",
       {"spec.invalid_duration|alert Slow: invalid window \"5x\"|spec.alerts.Slow.window",
        "template.promql|alert Slow: 3:94: bad duration syntax \"5x\"|spec.alerts.Slow"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up\"\nwindow = \"5m\"\nfor = \"soon\"\n",
       {"spec.invalid_duration|alert A: invalid for \"soon\"|spec.alerts.A.for"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up\"\nwindow = \"5m\"\nfor = \"1m\"\nlabels = { __name = \"a\", 1a = \"b\", _ = \"c\", _x = \"\\n\" }\n",
       {"template.alert_label|alert A: invalid label \"1a\"|spec.alerts.A",
        "template.alert_label|alert A: invalid label \"__name\"|spec.alerts.A"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up > $param.x and up > $param.x\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.alert_param|alert A: $param.x is no alert parameter|spec.alerts.A",
        "template.alert_param|alert A: $param.x is no alert parameter|spec.alerts.A"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up > $param. 1\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.alert_param|alert A: $param. is no alert parameter|spec.alerts.A",
        "template.promql|alert A: 1:128: unexpected number \"1\" in parentheses, expected \")\"|spec.alerts.A"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"up >\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.promql|alert A: 1:6: unexpected \")\"|spec.alerts.A"}},
      // A parameter reference parses only after an operator.
      {"telegraf", "svc", "[alerts.A]\nexpr = \"$param.limit\"\nwindow = \"5m\"\nfor = \"1m\"\n",
       {"template.promql|alert A: 1:2: unexpected \"on\"|spec.alerts.A"}},
      {"telegraf", "svc", "[alerts.A]\nexpr = \"rate(x[$window]) > $param.limit\"\nwindow = \"5m\"\nfor = \"1m\"\n", {}},
      {"telegraf", "svc", "[alerts.A]\nabsent = \"up{job=\\\"x\\\"}\"\nwindow = \"5m\"\nfor = \"1m\"\n", {}},
  };
  for (const auto& c : cases) {
    std::string spec = "agentKind = \"" + std::string(c.kind) + "\"\n";
    if (!c.use_tag.empty()) spec += "useTag = \"" + std::string(c.use_tag) + "\"\n";
    spec += "[params]\nlimit = { type = \"integer\", alert = true }\n[instances.\"inputs.a\"]\n" + c.alerts;
    auto want = c.want;
    // The limit parameter is marked as an alert parameter, so any non-telegraf kind also draws
    // that parameter's kind finding. It is prepended here because it comes before the alert
    // findings.
    if (c.kind != "telegraf") {
      want.insert(want.begin(), "template.alerts_telegraf|alert parameters are for telegraf templates|spec.params.limit");
    }
    EXPECT_EQ(template_check(spec), want) << spec;
  }
}

// One document with three separate faults: an integer default of 1.5, a bad window, and that
// window inside the expression. The load must report all three in one outcome rather than stopping
// at the first. Here the expression finding comes first, which differs from the order
// template_check gives in the Alerts cases.
TEST(CheckTemplate, LoadingReportsEveryProblemOfTheDocument) {
  const auto text = toml_document("Template", "web", R"(agentKind = "telegraf"
useTag = "service"
[params]
limit = { type = "integer", alert = true, default = 1.5 }
[instances."inputs.a"]
[alerts.Slow]
expr = "up > $param.limit"
window = "5x"
for = "1m"
)");
  EXPECT_EQ(load_outcome("templates/web.toml", text),
            (std::vector<std::string>{
                "template.promql|alert Slow: 1:135: bad duration syntax \"5x\"|spec.alerts.Slow",
                "spec.invalid_duration|alert Slow: invalid window \"5x\"|spec.alerts.Slow.window",
                "template.param_default|default of limit: expected a integer|spec.params.limit",
            }));
}

}  // namespace
}  // namespace mvd::spec

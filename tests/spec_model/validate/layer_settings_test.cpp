/*
 * Tests Layer, Route and Settings validation through testing::findings, which takes a kind, an
 * object name and a spec and returns "code|message|path" findings in emission order. Layer rows
 * cover instance keys, raw settings, elastic-agent input types and tags per agentKind. Route rows
 * cover each agent kind's output shape. Settings rows pass the section as the object name and
 * check the limits each section enforces.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;
using testing::Findings;

// Instance keys containing dots are quoted in the finding path, as in spec.instances."inputs.CPU".
TEST(ValidateLayer, InstancesAndTags) {
  struct Case { std::string kind; Json instances; Json tags; Findings want; };
  // A raw field on a settings instance is flagged even when empty, while raw on an inputs instance
  // is not. For elastic-agent, options.type must be a string unless ensure is "absent". A missing
  // ensure behaves like "present", and options without a type pass. An empty tag key yields one
  // finding at spec.tags.
  const Case cases[] = {
      {"telegraf", Json{{"inputs.cpu", Json::object()}}, Json::object(), {}},
      {"telegraf", Json{{"inputs.CPU", Json::object()}, {"metrics", Json::object()}},
       Json::object(),
       {"spec.instance_key|instance key \"inputs.CPU\" must be <section>.<plugin>[.<name>]|"
        "spec.instances.\"inputs.CPU\"",
        "spec.instance_key|instance key \"metrics\": section must be one of inputs, outputs, "
        "processors, aggregators, secretstores, settings|spec.instances.\"metrics\""}},
      {"telegraf", Json{{"settings.agent", Json{{"raw", ""}}}, {"inputs.cpu", Json{{"raw", "x"}}}},
       Json::object(),
       {"spec.raw_settings|settings instances cannot be raw|spec.instances.\"settings.agent\""}},
      {"elastic-agent",
       Json{{"inputs.gone", Json{{"ensure", "absent"}, {"options", Json{{"type", 5}}}}},
            {"inputs.logs", Json{{"ensure", "present"}, {"options", Json{{"type", 5}}}}},
            {"inputs.other", Json{{"options", Json{{"type", 5}}}}},
            {"inputs.third", Json{{"ensure", "present"}, {"options", Json::object()}}}},
       Json::object(),
       {"elastic.input_type|options.type must be a string|spec.instances.\"inputs.logs\"",
        "elastic.input_type|options.type must be a string|spec.instances.\"inputs.other\""}},
      {"vector", Json::object(), Json{{"", "x"}, {"env", "prod"}},
       {"spec.invalid_tag|empty tag key|spec.tags"}},
  };
  for (const auto& c : cases) {
    // agentKind selects which instance-key rules apply; instances and tags come from the row.
    const Json spec{{"agentKind", c.kind}, {"instances", c.instances}, {"tags", c.tags}};
    EXPECT_EQ(testing::findings("Layer", "edge", spec), c.want) << c.instances;
  }
}

TEST(ValidateRoute, Outputs) {
  const std::string telegraf_message =
      "spec.invalid_route|a telegraf route's output is { plugin = \"outputs.<plugin>\", options = "
      "{ \u2026 } }|spec.output";
  struct Case { std::string kind; Json output; Findings want; };
  // Telegraf gives one shared message for each of these failures: an empty or hyphenated plugin
  // name, keys other than plugin and options, a missing or non-string plugin, and a section other
  // than outputs. Vector accepts a sinks. plugin, and logstash expects output. in the singular.
  // Elastic-agent needs a string type and accepts any such string.
  const Case cases[] = {
      {"telegraf", Json{{"plugin", "outputs.influxdb"}, {"options", Json{{"a", 1}}}}, {}},
      {"telegraf", Json{{"plugin", "outputs."}}, {telegraf_message}},
      {"telegraf", Json{{"plugin", "outputs.influx-db"}}, {telegraf_message}},
      {"telegraf", Json{{"plugin", "outputs.x"}, {"extra", 1}}, {telegraf_message}},
      {"telegraf", Json::object(), {telegraf_message}},
      {"telegraf", Json{{"plugin", 5}}, {telegraf_message}},
      {"telegraf", Json{{"plugin", "sinks.x"}}, {telegraf_message}},
      {"vector", Json{{"plugin", "sinks.kafka"}}, {}},
      {"logstash", Json{{"plugin", "outputs.x"}},
       {"spec.invalid_route|a logstash route's output is { plugin = \"output.<plugin>\", options = "
        "{ \u2026 } }|spec.output"}},
      {"elastic-agent", Json{{"type", "anything"}}, {}},
      {"elastic-agent", Json{{"type", Json::object()}},
       {"spec.invalid_route|an elastic-agent route's output needs a type|spec.output"}},
      {"elastic-agent", Json::object(),
       {"spec.invalid_route|an elastic-agent route's output needs a type|spec.output"}},
  };
  for (const auto& c : cases) {
    // kind and output are streamed to identify the failing row.
    EXPECT_EQ(testing::findings("Route", "r", Json{{"agentKind", c.kind}, {"output", c.output}}),
              c.want)
        << c.kind << " " << c.output;
  }
}

// Each row passes its section name as the Settings object name.
TEST(ValidateSettings, Sections) {
  struct Case { std::string section; Json spec; Findings want; };
  // Tap limits are 1 to 300 seconds and 1 to 500 events, and empty redact keys give one finding
  // however many there are. The telemetry interval must be whole seconds from 15s to 5m inclusive,
  // so 14s, 15.5s and "x" fail. The logstash row expects no telemetry finding for 1s. In the mixed
  // telegraf row, the telemetry finding comes first, then tap, then the duration findings.
  const Case cases[] = {
      {"telegraf", Json{{"tap", Json{{"maxSeconds", 300}, {"maxEvents", 500}}}}, {}},
      {"telegraf", Json{{"tap", Json{{"maxSeconds", 0}, {"maxEvents", 501}}}},
       {"telegraf.tap_seconds|tap.maxSeconds must be 1 to 300|spec.tap.maxSeconds",
        "telegraf.tap_events|tap.maxEvents must be 1 to 500|spec.tap.maxEvents"}},
      {"vector", Json{{"tap", Json{{"maxSeconds", 301}, {"redact", Json::array({"", "a", ""})}}}},
       {"vector.tap_seconds|tap.maxSeconds must be 1 to 300|spec.tap.maxSeconds",
        "vector.tap_redact|tap.redact holds non-empty keys|spec.tap.redact"}},
      {"logstash", Json{{"tap", Json{{"maxEvents", 0}}}, {"telemetry", Json{{"interval", "1s"}}}},
       {"logstash.tap_events|tap.maxEvents must be 1 to 500|spec.tap.maxEvents"}},
      {"telegraf", Json{{"telemetry", Json{{"interval", "15s"}}}}, {}},
      {"telegraf", Json{{"telemetry", Json{{"interval", "5m"}}}}, {}},
      {"telegraf", Json{{"telemetry", Json{{"interval", "14s"}}}},
       {"settings.telemetry_interval|telemetry.interval must be whole seconds from 15s to 5m|spec.telemetry.interval"}},
      {"vector", Json{{"telemetry", Json{{"interval", "15.5s"}}}},
       {"settings.telemetry_interval|telemetry.interval must be whole seconds from 15s to 5m|spec.telemetry.interval"}},
      {"vector", Json{{"telemetry", Json{{"interval", "x"}}}},
       {"settings.telemetry_interval|telemetry.interval must be whole seconds from 15s to 5m|spec.telemetry.interval"}},
      {"telegraf",
       Json{{"watchInterval", "x"}, {"heartbeat", Json{{"interval", "y"}}}, {"tap", Json{{"maxSeconds", 0}}},
            {"telemetry", Json{{"interval", "1s"}}}},
       {"settings.telemetry_interval|telemetry.interval must be whole seconds from 15s to 5m|spec.telemetry.interval",
        "telegraf.tap_seconds|tap.maxSeconds must be 1 to 300|spec.tap.maxSeconds",
        "spec.invalid_duration|invalid duration \"x\"|spec.watchInterval",
        "spec.invalid_duration|invalid duration \"y\"|spec.heartbeat.interval"}},
      {"vector", Json{{"heartbeat", Json::object()}, {"pollInterval", "1m"}}, {}},
      {"elastic-agent", Json{{"pollTimeout", "1 m"}, {"upgradeSourceUri", "http://x"}},
       {"spec.invalid_duration|invalid duration \"1 m\"|spec.pollTimeout",
        "settings.upgrade_source|upgradeSourceUri \"http://x\" is not an https:// URL|spec.upgradeSourceUri"}},
      {"elastic-agent", Json{{"upgradeSourceUri", "HTTPS://x"}},
       {"settings.upgrade_source|upgradeSourceUri \"HTTPS://x\" is not an https:// URL|spec.upgradeSourceUri"}},
      {"elastic-agent", Json{{"upgradeSourceUri", "https://"}}, {}},
      {"retention", Json{{"silentAgents", "1d"}, {"agentLogs", "24h"}}, {}},
      {"retention", Json{{"silentAgents", "23h59m"}},
       {"settings.silent_agents|silentAgents \"23h59m\" is shorter than 1d|spec.silentAgents"}},
      {"retention", Json{{"silentAgents", "soon"}, {"diagnostics", "x"}},
       {"spec.invalid_duration|invalid duration \"soon\"|spec.silentAgents",
        "spec.invalid_duration|invalid duration \"x\"|spec.diagnostics"}},
      {"alerting", Json{{"labels", Json::array({"team", "team"})}},
       {"settings.alerting|labels must be distinct|spec.labels"}},
      {"alerting",
       Json{{"labels", Json::array({"_"})}, {"requiredTags", Json::array({"__name", "1abc"})},
            {"forbiddenAlertLabels", Json::array({"team-x", "", ""})}},
       {"settings.alerting|\"__name\" is not a label name|spec",
        "settings.alerting|\"1abc\" is not a label name|spec",
        "settings.alerting|\"team-x\" is not a label name|spec",
        "settings.alerting|\"\" is not a label name|spec",
        "settings.alerting|\"\" is not a label name|spec"}},
      {"journeys", Json{{"anything", "x"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::findings("Settings", c.section, c.spec), c.want) << c.section << " " << c.spec;
  }
}

}  // namespace
}  // namespace mvd::spec

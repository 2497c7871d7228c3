/*
 * Checks the settings sections through the Settings kind. Each section name picks a record, the
 * record is read from a spec table and written back to JSON, and the test compares that text or
 * the error message. Tables may also be given as arrays whose elements fill fields in order.
 * Faults are reported with the dotted path of the value that failed, plus [index] for array
 * elements.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::Case;
using testing::expected;

// Reads the body as the Settings kind under the given section name, returning the written JSON or
// "error: " and the message.
std::string settings(std::string_view name, std::string_view spec) {
  return testing::read_body(SpecKind::Settings, spec, name);
}

// An empty table is valid for every listed section and writes back empty, and the direct section
// parser gives back the same name it was asked for.
TEST(Settings, EverySectionReadsFromAnEmptyTable) {
  for (auto name : kSettingsSectionNames) {
    EXPECT_EQ(settings(name, "{}"), "{}") << name;
    auto section = parse_settings_section(name, base::Json::object());
    ASSERT_TRUE(section) << name;
    EXPECT_EQ(settings_section_name(*section), name);
  }
}

TEST(Settings, AgentSectionsReadAndWriteBack) {
  struct NamedCase {
    std::string_view name;
    std::string_view spec;
    std::string_view want;
  };
  // Some defaults are written even when the table left them out: an empty tap writes enabled
  // false, and an empty telemetry writes enabled true. Empty label lists, a null heartbeat, a null
  // failedRunsKept, mcp false and empty alerting lists are dropped. Values at their limits stay,
  // such as logLimit 4294967295 and maxSeconds 0. Duplicate or empty labels, and a retention
  // string that is not a duration, are kept as given, since none of these are checked here.
  const NamedCase cases[] = {
      {"telegraf", R"({"watchInterval": "1m", "heartbeat": {"interval": "30s", "logLevel": "info", "logLimit": 4294967295},
                      "status": {"fail": "f", "warn": "w"},
                      "telemetry": {"enabled": false, "interval": "1m", "selector": {"matchLabels": {"a": "b"}}},
                      "projectedLabels": ["a", "a", ""], "hostTag": "agent",
                      "tap": {"enabled": true, "maxSeconds": 0, "maxEvents": 1000, "redact": ["", "x"]}})",
       ""},
      {"telegraf", R"({"tap": {}, "telemetry": {}, "heartbeat": {}, "status": {}, "projectedLabels": []})",
       R"({"heartbeat":{},"status":{},"tap":{"enabled":false},"telemetry":{"enabled":true}})"},
      {"telegraf", R"({"tap": [true, 60]})", R"({"tap":{"enabled":true,"maxSeconds":60}})"},
      {"telegraf", R"({"tap": [], "telemetry": []})", R"({"tap":{"enabled":false},"telemetry":{"enabled":true}})"},
      {"telegraf", R"({"heartbeat": null, "hostTag": {"inventory": null}})", R"({"hostTag":"inventory"})"},
      {"elastic-agent", R"({"pollTimeout": "5m", "projectedLabels": ["x"], "upgradeSourceUri": "https://a"})", ""},
      {"vector", R"({"pollInterval": "1m", "heartbeat": {"logLimit": 5}, "projectedLabels": ["a"],
                    "telemetry": {"enabled": true}, "tap": {"enabled": false, "redact": ["a"]}})",
       ""},
      {"logstash", R"({"pollInterval": "1m", "heartbeat": {"interval": "1m", "caFile": "/ca"}, "projectedLabels": ["a"],
                      "tap": {"enabled": true}})",
       ""},
      {"logstash", R"({"heartbeat": {}})", ""},
      {"journeys", R"({"metricLabels": ["a"], "failedRunsKept": 0, "passedRunsKept": 4294967295})", ""},
      {"journeys", R"({"metricLabels": [], "failedRunsKept": null})", "{}"},
      {"usage", R"({"metricLabels": ["site"]})", ""},
      {"retention", R"({"statusEvents": "1d", "agentLogs": "7d", "secretDeliveries": "30d", "artifactsUnreferenced": "90d",
                       "silentAgents": "not a duration", "diagnostics": "1h"})",
       ""},
      {"assistant", R"({"defaultModel": "m", "promptAddendum": "p", "mcp": true})", ""},
      {"assistant", R"({"mcp": false})", "{}"},
      {"alerting", R"({"labels": ["a"], "requiredTags": ["b"], "requiredAnyTags": ["c"], "forbiddenTags": ["d"],
                      "forbiddenAlertLabels": ["e"]})",
       ""},
      {"alerting", R"({"labels": [], "requiredTags": []})", "{}"},
      {"journeys", R"([["a"], 1])", R"({"failedRunsKept":1,"metricLabels":["a"]})"},
  };
  // Array forms fill fields in declaration order: [true, 60] becomes enabled and maxSeconds, and
  // [["a"], 1] becomes metricLabels then failedRunsKept. The single-key hostTag map writes back as
  // its plain string.
  for (const auto& c : cases) {
    // An empty want means the spec written back unchanged; parsing and dumping it puts the
    // expectation through the same writer, so the literal's spacing need not match.
    std::string want = c.want.empty() ? base::Json::parse(c.spec).dump() : std::string(c.want);
    EXPECT_EQ(settings(c.name, c.spec), want) << c.name << " " << c.spec;
  }
}

TEST(Settings, ReportsTheFaultAtItsPath) {
  struct NamedCase {
    std::string_view name;
    std::string_view spec;
    std::string_view want;
  };
  // A top-level fault carries no path prefix. Integers are bounded as u32, so 4294967296 and -1
  // fail, and a whole-valued float such as 60.0 still fails its type. Arrays longer than the
  // record fail as too long, eight being one too many for telegraf. hostTag takes one of three
  // strings, or a map with exactly one key whose value is null. null is refused where a list or
  // boolean is required, though a null heartbeat or failedRunsKept is accepted above.
  const NamedCase cases[] = {
      {"telegraf", R"({"heartbeat": {"maxSeconds": 1}})",
       "heartbeat.maxSeconds: unknown field `maxSeconds`, expected one of `interval`, `logLevel`, `logLimit`"},
      {"telegraf", R"({"hostTag": "Agent"})",
       "hostTag: unknown variant `Agent`, expected one of `lowercase`, `inventory`, `agent`"},
      {"telegraf", R"({"hostTag": 1})", "hostTag: invalid type: integer `1`, expected string or map"},
      {"telegraf", R"({"hostTag": {"agent": 1}})", "hostTag.agent: invalid type: integer `1`, expected unit"},
      {"telegraf", R"({"hostTag": {"agent": null, "inventory": null}})",
       "hostTag: invalid value: map, expected map with a single key"},
      {"telegraf", R"({"heartbeat": {"logLimit": 4294967296}})",
       "heartbeat.logLimit: invalid value: integer `4294967296`, expected u32"},
      {"telegraf", R"({"heartbeat": ["30s", 5]})", "heartbeat[1]: invalid type: integer `5`, expected a string"},
      {"telegraf", R"({"heartbeat": ["30s", "info", 5, 6]})", "heartbeat: invalid length 4, expected fewer elements in array"},
      {"telegraf", R"({"tap": {"maxSeconds": 60.0}})", "tap.maxSeconds: invalid type: floating point `60.0`, expected u32"},
      {"telegraf", R"({"projectedLabels": null})", "projectedLabels: invalid type: null, expected a sequence"},
      {"telegraf", R"({"tap": {"enabled": null}})", "tap.enabled: invalid type: null, expected a boolean"},
      {"telegraf", R"({"telemetry": {"selector": {"matchLabels": 5}}})", "telemetry.selector: matchLabels must be a table"},
      {"telegraf", R"(5)", "invalid type: integer `5`, expected struct TelegrafSettings"},
      {"telegraf", R"([null, null, null, null, [], null, null, null])",
       "invalid length 8, expected fewer elements in array"},
      {"vector", R"({"status": {}})",
       "status: unknown field `status`, expected one of `pollInterval`, `heartbeat`, `projectedLabels`, `telemetry`, `tap`"},
      {"elastic-agent", R"({"x": 1})",
       "x: unknown field `x`, expected one of `pollTimeout`, `projectedLabels`, `upgradeSourceUri`"},
      {"logstash", R"({"heartbeat": {"logLevel": "x"}})",
       "heartbeat.logLevel: unknown field `logLevel`, expected `interval` or `caFile`"},
      {"journeys", R"({"failedRunsKept": -1})", "failedRunsKept: invalid value: integer `-1`, expected u32"},
      {"journeys", R"({"failedRunsKept": 4294967296})", "failedRunsKept: invalid value: integer `4294967296`, expected u32"},
      {"journeys", R"({"passedRunsKept": 1.5})", "passedRunsKept: invalid type: floating point `1.5`, expected u32"},
      {"journeys", R"({"metricLabels": ["a", 1]})", "metricLabels[1]: invalid type: integer `1`, expected a string"},
      {"usage", R"({"labels": []})", "labels: unknown field `labels`, expected `metricLabels`"},
      {"assistant", R"({"mcp": "yes"})", R"(mcp: invalid type: string "yes", expected a boolean)"},
      {"retention", R"({"statusEvents": 5})", "statusEvents: invalid type: integer `5`, expected a string"},
      {"alerting", R"({"forbiddenTags": "x"})", R"(forbiddenTags: invalid type: string "x", expected a sequence)"},
      {"alerting", R"("x")", R"(invalid type: string "x", expected struct AlertingSettings)"},
  };
  // Every refusal comes through read_body, so the expected text is the message prefixed with
  // "error: ".
  for (const auto& c : cases)
    EXPECT_EQ(settings(c.name, c.spec), "error: " + std::string(c.want)) << c.name << " " << c.spec;
}

// After a successful parse, the caller's JSON still compares equal to a copy taken before, and the
// tap flag set in it is read through.
TEST(Settings, ParseLeavesTheCallersValueAlone) {
  auto spec = base::Json::parse(R"({"tap": {"enabled": true}})");
  auto copy = spec;
  auto section = TelegrafSettings::parse(spec);
  ASSERT_TRUE(section);
  EXPECT_EQ(spec, copy);
  ASSERT_TRUE(section->tap);
  EXPECT_TRUE(section->tap->enabled);
}

}  // namespace
}  // namespace mvd::spec

/*
 * Tests how SpecObject::from_json checks the apiVersion/kind/metadata/spec envelope. It also tests
 * how a spec body is read for each SpecKind, and how parse_agent_kind_key reads agentKind. The
 * shared helpers read_document and read_body each return either the written JSON or "error: "
 * followed by the first failure message. The expected strings pin both the order of the checks and
 * their exact wording.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/agent_kind_key.h"
#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::read_document;

// The cases pin the order of checks. The value must be a table. Unknown top-level keys come next
// and are reported even when apiVersion is v2: of "zeta" and "alpha", "alpha" is named. apiVersion
// must then be a string equal to v1, kind a string naming a SpecKind with matching case, metadata
// present, and finally the spec body.
TEST(SpecObject, ChecksTheEnvelopeInOrder) {
  struct Case {
    const char* document;
    std::string_view want;
  };
  // In the last three cases metadata may also be an array holding name, owner, description and
  // labels in that order, with 1 to 4 elements accepted. When written back, metadata keys are
  // sorted, labels are sorted, and an empty labels table is left out.
  const Case cases[] = {
      {R"([])", "error: document must be a table"},
      {R"("Layer")", "error: document must be a table"},
      {R"({"apiVersion": "v2", "kind": "Route", "metadata": {}, "spec": {}, "extra": 1})",
       R"(error: unknown top-level key "extra")"},
      {R"({"zeta": 1, "alpha": 1})", R"(error: unknown top-level key "alpha")"},
      {R"({"kind": "Route"})", "error: missing apiVersion"},
      {R"({"apiVersion": 1, "kind": "Route"})", "error: missing apiVersion"},
      {R"({"apiVersion": "v2", "kind": "Route"})", R"(error: unsupported apiVersion "v2", expected "v1")"},
      {R"({"apiVersion": "v1"})", "error: missing kind"},
      {R"({"apiVersion": "v1", "kind": 5})", "error: missing kind"},
      {R"({"apiVersion": "v1", "kind": "journey", "metadata": {}})", R"(error: unknown SpecKind "journey")"},
      {R"({"apiVersion": "v1", "kind": "Route", "spec": 5})", "error: missing [metadata]"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {"name": "r"}})",
       "error: metadata: missing field `owner`"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {}})", "error: metadata: missing field `name`"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {"name": "r", "owner": "o", "labels": {"a": 5}}})",
       "error: metadata: invalid type: integer `5`, expected a string"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {"name": "r", "owner": "o", "x": 1}})",
       "error: metadata: unknown field `x`, expected one of `name`, `owner`, `description`, `labels`"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": "r"})",
       R"(error: metadata: invalid type: string "r", expected struct Metadata)"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": ["r"]})",
       "error: metadata: invalid length 1, expected struct Metadata with 4 elements"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": ["r", "o", null, {}, 5]})",
       "error: metadata: invalid length 5, expected fewer elements in array"},
      {R"({"apiVersion": "v1", "kind": "Journey", "metadata": {"name": "j", "owner": "o"}})",
       "error: spec: missing field `interval`"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {"name": "r", "owner": "o"}, "spec": {"agentKind": "vector"}})",
       "error: spec: route needs an [spec.output] table"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": ["web", "team-a"], "spec": {"agentKind": "vector", "output": {}}})",
       R"({"apiVersion":"v1","kind":"Route","metadata":{"name":"web","owner":"team-a"},"spec":{"agentKind":"vector","output":{}}})"},
      {R"({"apiVersion": "v1", "kind": "Route", "metadata": {"name": "r", "owner": "o", "labels": {}},
           "spec": {"agentKind": "vector", "output": {}}})",
       R"({"apiVersion":"v1","kind":"Route","metadata":{"name":"r","owner":"o"},"spec":{"agentKind":"vector","output":{}}})"},
      {R"({"apiVersion": "v1", "kind": "Route",
           "metadata": {"name": "r", "owner": "o", "description": "d", "labels": {"b": "2", "a": "1"}},
           "spec": {"agentKind": "vector", "output": {}}})",
       R"({"apiVersion":"v1","kind":"Route","metadata":{"description":"d","labels":{"a":"1","b":"2"},"name":"r","owner":"o"},"spec":{"agentKind":"vector","output":{}}})"},
  };
  // A success result is the object's compact JSON dump, so key order and dropped empty fields are
  // part of each expectation.
  for (const auto& c : cases) EXPECT_EQ(read_document(c.document), c.want) << c.document;
}

// For Settings, the metadata name "usage" picks which SettingsSection the spec record holds. The
// object's kind and the spec's kind() agree.
TEST(SpecObject, KeepsKindMetadataAndBody) {
  auto object = SpecObject::from_json(base::Json::parse(
      R"({"apiVersion": "v1", "kind": "Settings", "metadata": {"name": "usage", "owner": "o"}, "spec": {}})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->kind, SpecKind::Settings);
  EXPECT_EQ(object->spec.kind(), SpecKind::Settings);
  EXPECT_EQ(object->metadata.name, "usage");
  ASSERT_TRUE(std::holds_alternative<SettingsSection>(object->spec.record));
  EXPECT_EQ(settings_section_name(std::get<SettingsSection>(object->spec.record)), "usage");
}

// Record failures are prefixed with the path to the bad field, such as "port: " or "labels: ", and
// have no prefix at the top. For Settings, the optional third argument is the object name, and it
// matches only the lowercase names listed in the message. The last three lines show the first
// required field of each policy kind.
TEST(SpecBody, RendersRecordFailuresWithTheirPath) {
  using testing::read_body;
  EXPECT_EQ(read_body(SpecKind::Journey, "5"), "error: invalid type: integer `5`, expected struct Journey");
  EXPECT_EQ(read_body(SpecKind::Usage, R"({"selector": {}, "interval": "1m", "port": "9100"})"),
            R"(error: port: invalid type: string "9100", expected u16)");
  EXPECT_EQ(read_body(SpecKind::Settings, "{}", "Telegraf"),
            R"(error: unknown Settings object "Telegraf"; expected one of telegraf, elastic-agent, vector, )"
            "logstash, journeys, usage, retention, assistant, alerting");
  EXPECT_EQ(read_body(SpecKind::Settings, "{}", "usage"), "{}");
  EXPECT_EQ(read_body(SpecKind::Settings, R"({"labels": []})", "usage"),
            "error: labels: unknown field `labels`, expected `metricLabels`");
  EXPECT_EQ(read_body(SpecKind::Placement, "{}"), "error: missing field `among`");
  EXPECT_EQ(read_body(SpecKind::ApprovalPolicy, "{}"), "error: missing field `anyHost`");
  EXPECT_EQ(read_body(SpecKind::RolloutPolicy, "{}"), "error: missing field `appliesTo`");
}

// agentKind must be a string naming an AgentKind, with case kept, and marovindale-agent is refused
// because Journey and Usage objects configure it. A missing value and a non-string value give the
// same message.
TEST(AgentKindKey, RefusesTheRunnersOwnKind) {
  struct Case {
    const char* spec;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({})", "missing agentKind"},
      {R"({"agentKind": 3})", "missing agentKind"},
      {R"({"agentKind": "Telegraf"})", R"(unknown AgentKind "Telegraf")"},
      {R"({"agentKind": "marovindale-agent"})", "agentKind marovindale-agent is configured by Journey and Usage objects"},
      {R"({"agentKind": "logstash"})", "logstash"},
  };
  for (const auto& c : cases) {
    auto kind = parse_agent_kind_key(base::Json::parse(c.spec));
    // Folds success and failure into one string, the kind's name or the error message, so one
    // table can hold both outcomes.
    EXPECT_EQ(kind ? std::string(kind->name()) : kind.error().message, c.want) << c.spec;
  }
}

}  // namespace
}  // namespace mvd::spec

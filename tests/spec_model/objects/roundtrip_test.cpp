/*
 * Round-trips whole documents of each kind, wrapped in an envelope with apiVersion and metadata,
 * through SpecObject::from_json and to_json. A full spec must be written back equal to the whole
 * input document. Both full and minimal specs must then read back to an equal object that writes
 * the same JSON again. A separate table pins the exact keys that a minimal body gains on write for
 * the kinds that add defaults.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;

// One document per kind (and per settings section) with every optional key given, and
// one with only what is required. The full ones are written back exactly as given; the
// minimal ones gain only the keys written always; both read back to equal objects.
struct Fixture {
  std::string_view kind;
  // Goes into metadata.name. For Settings it differs per section, such as "telegraf" or
  // "retention", while kind stays "Settings".
  std::string_view name;
  // Compared exactly with the written output. Every value here must therefore be one that is kept
  // on write, such as evidence false in Journey or readOnly false in Workload.
  std::string_view full;
  // Settings sections use "{}" because none of their keys is required.
  std::string_view minimal;
};

const Fixture kFixtures[] = {
    {"Layer", "l",
     R"({"precedence": 10, "agentKind": "elastic-agent", "agentVersions": "^9.1", "routes": ["r"],
         "selector": {"matchLabels": {"env": "prod"}}, "tags": {"env": "prod"}, "tagsFromLabels": {"site": "site"},
         "upgradeTo": "9.5.6", "useDefaults": {"tags": {"a": "1"}, "alertLabels": {"team": "t"}},
         "uses": {"cpu": {"template": "cpu", "with": {"n": 1}, "tags": {"b": "2"}, "alertLabels": {"s": "1"}, "notes": "n"}},
         "instances": {"inputs.cpu": {"ensure": "absent", "options": {"x": 1}, "merge": {"a.\"b.c\"": "append"},
                                      "raw": "r", "notes": "n"}}})",
     R"({"precedence": 0, "agentKind": "telegraf", "selector": {}})"},
    {"Route", "r", R"({"agentKind": "vector", "usableBy": {"teams": ["a"]}, "output": {"type": "http"}})",
     R"({"agentKind": "vector", "output": {}})"},
    {"Secret", "s",
     R"({"minAssurance": "high", "grant": {}, "constraints": {"charset": "printable", "maxLength": 64},
         "source": {"connection": "c", "path": "p", "key": "k"}})",
     R"({"grant": {}})"},
    {"Journey", "j",
     R"({"interval": "5m", "timeout": "30s", "selector": {"matchLabels": {"os": "windows"}},
         "browser": {"startUrl": "https://a", "allowHosts": ["b"], "viewport": {"width": 800, "height": 600}},
         "desktop": {"app": "notepad"}, "secrets": {"pw": {"secretRef": "s"}}, "script": "app.step(1);", "evidence": false})",
     R"({"interval": "5m", "timeout": "30s", "selector": {}, "script": ""})"},
    {"Usage", "u",
     R"({"selector": {}, "interval": "1h", "port": 9100, "products": [{"name": "office", "match": ["winword*"]}],
         "apps": {"unmapped": "bucket"}, "web": {"domains": ["*.example"], "idleThreshold": "1m"}})",
     R"({"selector": {}, "interval": "1h", "port": 9100})"},
    {"Workload", "w",
     R"({"connector": "c/ns", "agentKind": "vector", "version": "0.40", "image": "i", "replicas": 2,
         "labels": {"a": "b"}, "podAnnotations": {"c": "d"},
         "ports": [{"name": "api", "port": 8686, "protocol": "TCP", "routes": [{"name": "r", "host": "h"}]}],
         "resources": {"requests": {"cpu": "1"}, "limits": {"cpu": "2"}}, "persistence": {"size": "1Gi", "storageClass": "s"},
         "volumes": [{"name": "v", "mountPath": "/v", "readOnly": false, "configMap": "c", "secret": "s",
                      "persistentVolumeClaim": "p", "emptyDir": {"sizeLimit": "1Gi", "medium": "Memory"},
                      "projected": {"sources": [{"configMap": {"name": "c", "items": [{"key": "k", "path": "p"}], "optional": false},
                                                 "secret": {"name": "s"},
                                                 "downwardAPI": {"items": [{"path": "p", "fieldPath": "metadata.name"}]}}]}}],
         "maxUnavailable": 1, "nodeSelector": {"n": "1"},
         "tolerations": [{"key": "k", "operator": "Equal", "value": "v", "effect": "NoSchedule"}],
         "priorityClassName": "p", "topologySpread": [{"topologyKey": "z", "maxSkew": 1, "whenUnsatisfiable": "x"}],
         "env": [{"name": "A", "value": "1", "valueFrom": {"configMapKeyRef": {"name": "c", "key": "k", "optional": true},
                  "secretKeyRef": {"name": "s", "key": "k"}, "fieldRef": {"fieldPath": "f"},
                  "resourceFieldRef": {"resource": "limits.cpu", "divisor": "1"}}}],
         "podMonitor": {"port": "api", "path": "/m", "interval": "30s", "scrapeTimeout": "5s"}})",
     R"({"connector": "c/ns", "agentKind": "telegraf", "version": "1"})"},
    {"RolloutPolicy", "rp",
     R"({"appliesTo": {"agentKinds": ["vector", "logstash"]},
         "stages": [{"name": "s", "selector": {}, "bakeTime": "1h", "approval": true,
                     "windows": [{"days": ["mon"], "from": "a", "to": "b", "timeZone": "UTC"}]}],
         "guardrails": {"minInSyncRatio": 0.9, "maxHealthRegression": 0.1, "maxNotReporting": 0.2}})",
     R"({"appliesTo": {"agentKinds": []}, "stages": []})"},
    {"ApprovalPolicy", "ap", R"({"anyHost": {}, "requireExternalRef": true, "externalRefPattern": "CHG-*"})",
     R"({"anyHost": {}})"},
    {"Placement", "p", R"({"among": {}, "count": 2, "spread": "zone", "label": {"role": "a"}, "grace": "1h"})",
     R"({"among": {}, "count": 2, "label": {}})"},
    {"Template", "t",
     R"({"agentKind": "telegraf", "usableBy": {"teams": ["a"]}, "useTag": "u",
         "params": {"n": {"type": "list", "required": true, "default": ["a"], "values": ["a"], "alert": true, "description": "d"}},
         "instances": {"inputs.cpu": {"options": {"x": 1}, "raw": "r", "notes": "n", "forEach": {"param": "n", "tag": "t"}}},
         "alerts": {"a": {"expr": "e", "absent": "b", "window": "5m", "for": "1m", "summary": "s", "description": "d",
                          "labels": {"l": "1"}}}})",
     R"({"agentKind": "logstash"})"},
    {"Targets", "tg",
     R"({"usableBy": {"teams": ["a"]}, "key": "name", "attrs": {"a": "b"}, "max": 5, "limits": {"removedPercent": 1, "removedMin": 2},
         "source": {"connection": "c", "object": "ipv4address", "networkView": "v", "networks": ["n"], "networkAttrs": {"a": "b"},
                    "name": "n", "dnsView": "d", "hosts": {"selector": {}}}})",
     R"({"source": {}})"},
    {"Pipeline", "pl",
     R"({"layer": "l", "inputs": {"i": {"source": "s", "profile": "prometheus-remote-write", "url": "u", "username": "u",
         "password": {"secretRef": "p"}, "usableBy": {"teams": ["a"]}, "senders": {}}}})",
     R"({"layer": "l", "inputs": {}})"},
    {"Attachment", "at", R"({"pipeline": "p", "input": "i", "selector": {}, "measurements": ["m"], "enabled": true})",
     R"({"pipeline": "p", "input": "i", "selector": {}})"},
    {"Settings", "telegraf",
     R"({"watchInterval": "1m", "heartbeat": {"interval": "1m", "logLevel": "l", "logLimit": 1}, "status": {"fail": "f", "warn": "w"},
         "telemetry": {"enabled": false, "interval": "1m", "selector": {}}, "projectedLabels": ["a"], "hostTag": "lowercase",
         "tap": {"enabled": true, "maxSeconds": 1, "maxEvents": 2, "redact": ["r"]}})",
     "{}"},
    {"Settings", "elastic-agent", R"({"pollTimeout": "1m", "projectedLabels": ["a"], "upgradeSourceUri": "https://u"})", "{}"},
    {"Settings", "vector",
     R"({"pollInterval": "1m", "heartbeat": {"interval": "1m"}, "projectedLabels": ["a"], "telemetry": {"enabled": true},
         "tap": {"enabled": false}})",
     "{}"},
    {"Settings", "logstash",
     R"({"pollInterval": "1m", "heartbeat": {"interval": "1m", "caFile": "c"}, "projectedLabels": ["a"], "tap": {"enabled": true}})",
     "{}"},
    {"Settings", "journeys", R"({"metricLabels": ["a"], "failedRunsKept": 1, "passedRunsKept": 2})", "{}"},
    {"Settings", "usage", R"({"metricLabels": ["a"]})", "{}"},
    {"Settings", "retention",
     R"({"statusEvents": "1d", "agentLogs": "1d", "secretDeliveries": "1d", "artifactsUnreferenced": "1d",
         "silentAgents": "1d", "diagnostics": "1d"})",
     "{}"},
    {"Settings", "assistant", R"({"defaultModel": "m", "promptAddendum": "p", "mcp": true})", "{}"},
    {"Settings", "alerting",
     R"({"labels": ["a"], "requiredTags": ["b"], "requiredAnyTags": ["c"], "forbiddenTags": ["d"], "forbiddenAlertLabels": ["e"]})",
     "{}"},
};

// Metadata is the same for every fixture apart from the name. A difference in the written output
// therefore points at the spec.
Json document(const Fixture& f, std::string_view spec) {
  Json doc = Json::object();
  doc["apiVersion"] = "v1";
  doc["kind"] = f.kind;
  doc["metadata"] = Json{{"name", f.name}, {"owner", "team-a"}, {"description", "d"}, {"labels", {{"tier", "1"}}}};
  doc["spec"] = Json::parse(spec);
  return doc;
}

// ASSERT_* returns only from this helper, so a failed read ends the checks for that fixture while
// the calling loop goes on to the next. With exact false, the first written form is not compared
// to the input. It is only checked to stay the same under a second read and write.
void expect_round_trip(const Json& doc, bool exact) {
  auto read = SpecObject::from_json(doc);
  ASSERT_TRUE(read) << read.error().message << "\n" << doc.dump();
  const Json written = read->to_json();
  if (exact) {
    EXPECT_EQ(written, doc);
  }
  // What was written reads back to the same object and writes the same again.
  auto again = SpecObject::from_json(written);
  ASSERT_TRUE(again) << again.error().message << "\n" << written.dump();
  // Comparing objects catches a field that is read but never written, because the reread object
  // would lack it.
  EXPECT_EQ(*again, *read) << written.dump();
  // Equal objects must give identical JSON, so the written form may depend only on the object's
  // contents.
  EXPECT_EQ(again->to_json(), written);
}

TEST(RoundTrip, EveryKindWithEveryOptionalKeyIsWrittenBackExactly) {
  for (const auto& f : kFixtures) {
    // Labels each failure with kind and name, since several Settings fixtures share a kind.
    SCOPED_TRACE(std::string(f.kind) + " " + std::string(f.name));
    expect_round_trip(document(f, f.full), true);
  }
}

TEST(RoundTrip, EveryKindWithOnlyRequiredKeysReadsBackTheSame) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(std::string(f.kind) + " " + std::string(f.name));
    expect_round_trip(document(f, f.minimal), false);
  }
}

TEST(RoundTrip, MinimalDocumentsGainOnlyTheKeysWrittenAlways) {
  struct Case {
    std::string_view kind;
    std::string_view spec;
    std::string_view want;
  };
  // Each want is the compact, key-sorted output. Secret gains minAssurance, Workload gains
  // replicas 1, RolloutPolicy gains guardrails {}, Targets gains max 1000 and Attachment gains
  // enabled false.
  const Case cases[] = {
      {"Secret", R"({"grant": {}})", R"({"grant":{},"minAssurance":"low"})"},
      {"Workload", R"({"connector": "c", "agentKind": "vector", "version": "1"})",
       R"({"agentKind":"vector","connector":"c","replicas":1,"version":"1"})"},
      {"RolloutPolicy", R"({"appliesTo": {"agentKinds": []}, "stages": []})",
       R"({"appliesTo":{"agentKinds":[]},"guardrails":{},"stages":[]})"},
      {"Targets", R"({"source": {}})", R"({"max":1000,"source":{}})"},
      {"Attachment", R"({"pipeline": "p", "input": "i", "selector": {}})",
       R"({"enabled":false,"input":"i","pipeline":"p","selector":{}})"},
  };
  for (const auto& c : cases) {
    auto kind = spec_kind_from_str(c.kind);
    // Stops the test when a kind string is not recognized, since dereferencing kind would
    // otherwise be invalid.
    ASSERT_TRUE(kind);
    EXPECT_EQ(testing::read_body(*kind, c.spec), c.want) << c.kind;
  }
}

}  // namespace
}  // namespace mvd::spec

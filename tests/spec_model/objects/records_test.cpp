/*
 * Checks how read_body turns a JSON spec body into its written form, or into a single error line,
 * for Secret, Targets, Pipeline, Attachment, RolloutPolicy, ApprovalPolicy and Placement. Each
 * table pairs an input with the wanted text. Each loop compares read_body against expected(c). An
 * error line is "error: " followed by a dotted path to the key at fault, with [i] for list
 * positions, and then the message. A body may also be an array that fills fields by position, and
 * the cases pin the lengths reported when such an array is too short or too long.
 */
#include <gtest/gtest.h>

#include <limits>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::Case;
using testing::expected;
using testing::read_body;

// Written output is compact JSON with keys in alphabetical order. A Secret read without
// minAssurance is written with "low", and a constraints table without charset gains "any". By
// position the fields run minAssurance, grant, constraints, source. For source they run
// connection, path, key, so ["c", "p"] sets connection and path and leaves key out.
TEST(Secret, ReadsAndReportsExactly) {
  // The cases show keys checked in alphabetical order. With aa and a bad constraints, aa is
  // reported. With zz and a bad constraints, constraints is reported. A missing grant is reported
  // only when every key given passes. For arrays, the reported length is the index of the first
  // required field absent. ["low"] and [] both stop at grant, index 1, because minAssurance at
  // index 0 may be left out. Variant names are case-sensitive, so "High" fails like "medium".
  const Case cases[] = {
      {R"({"grant": {}})", R"({"grant":{},"minAssurance":"low"})"},
      {R"({"minAssurance": "high", "grant": {"matchLabels": {"a": "b"}}, "constraints": {"charset": "printable", "maxLength": 0},
           "source": {"connection": "vault", "path": "p", "key": "k"}})",
       ""},
      {R"({"grant": {}, "constraints": {}, "source": {"connection": "c", "path": "p"}})",
       R"({"constraints":{"charset":"any"},"grant":{},"minAssurance":"low","source":{"connection":"c","path":"p"}})"},
      {R"({"grant": {}, "constraints": [], "source": ["c", "p"]})",
       R"({"constraints":{"charset":"any"},"grant":{},"minAssurance":"low","source":{"connection":"c","path":"p"}})"},
      {R"({})", "error: missing field `grant`"},
      {R"({"zz": 1})", "error: zz: unknown field `zz`, expected one of `minAssurance`, `grant`, `constraints`, `source`"},
      {R"({"aa": 1, "constraints": 5})",
       "error: aa: unknown field `aa`, expected one of `minAssurance`, `grant`, `constraints`, `source`"},
      {R"({"zz": 1, "constraints": 5})", "error: constraints: invalid type: integer `5`, expected struct SecretConstraints"},
      {R"({"grant": {}, "source": {"path": "p", "key": "k"}})", "error: source: missing field `connection`"},
      {R"({"grant": {}, "source": {"connection": "c"}})", "error: source: missing field `path`"},
      {R"({"grant": {}, "source": []})", "error: source: invalid length 0, expected struct SecretSource with 3 elements"},
      {R"({"grant": {}, "source": ["c"]})", "error: source: invalid length 1, expected struct SecretSource with 3 elements"},
      {R"({"grant": {}, "minAssurance": "High"})", "error: minAssurance: unknown variant `High`, expected `low` or `high`"},
      {R"({"grant": {}, "constraints": {"charset": "ascii"}})",
       "error: constraints.charset: unknown variant `ascii`, expected `any` or `printable`"},
      {R"({"grant": {}, "constraints": {"maxLength": 2.5}})",
       "error: constraints.maxLength: invalid type: floating point `2.5`, expected u32"},
      {R"({"grant": {}, "constraints": {"size": 1}})",
       "error: constraints.size: unknown field `size`, expected `charset` or `maxLength`"},
      {R"({"grant": 5})", "error: grant: selector must be a table"},
      {R"(["low"])", "error: invalid length 1, expected struct Secret with 4 elements"},
      {R"([])", "error: invalid length 1, expected struct Secret with 4 elements"},
      {R"({"grant": {}, "minAssurance": "medium"})", "error: minAssurance: unknown variant `medium`, expected `low` or `high`"},
  };
  // The spec text is streamed on failure because the loop gives no other way to tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Secret, c.spec), expected(c)) << c.spec;
}

TEST(Targets, ReadsAndReportsExactly) {
  // Empty collections are dropped on write, such as teams [], attrs {}, limits {}, networks [] and
  // networkAttrs {}, and an empty usableBy is dropped with them. max always stays, with 1000 when
  // omitted. max takes the whole u32 range: 4294967295 passes, -1 is an invalid value and 1.5 an
  // invalid type. By position, limits reads removedPercent then removedMin, so [10, 2] sets
  // removedPercent 10 and removedMin 2. [] acts like {}, and [1, 2, 3] exceeds the two fields.
  // [{}, "name"] reports length 5, the index of the required source.
  const Case cases[] = {
      {R"({"source": {}})", R"({"max":1000,"source":{}})"},
      {R"({"usableBy": {"teams": ["a"]}, "key": "name", "attrs": {"site": "ea:Site"}, "max": 0,
           "limits": {"removedPercent": 10, "removedMin": 2},
           "source": {"connection": "ib", "object": "record:host", "networkView": "default", "networks": ["10.0.0.0/8"],
                      "networkAttrs": {"a": "b"}, "name": "*.example", "dnsView": "default",
                      "hosts": {"selector": {}}}})",
       ""},
      {R"({"usableBy": {"teams": []}, "key": "address", "attrs": {}, "limits": {}, "source": {"networks": [], "networkAttrs": {}}})",
       R"({"max":1000,"source":{}})"},
      {R"({"usableBy": {}, "limits": {"removedMin": 3}, "max": 4294967295, "source": []})",
       R"({"limits":{"removedMin":3},"max":4294967295,"source":{}})"},
      {R"({"limits": [10, 2], "source": {"object": "ipv4address"}})",
       R"({"limits":{"removedMin":2,"removedPercent":10},"max":1000,"source":{"object":"ipv4address"}})"},
      {R"({"limits": [], "source": {}})", R"({"max":1000,"source":{}})"},
      {R"({"limits": [1, 2, 3], "source": {}})", "error: limits: invalid length 3, expected fewer elements in array"},
      {R"({"max": -1, "source": {}})", "error: max: invalid value: integer `-1`, expected u32"},
      {R"({"max": 1.5, "source": {}})", "error: max: invalid type: floating point `1.5`, expected u32"},
      {R"({"source": {"hosts": {}}})", "error: source.hosts: missing field `selector`"},
      {R"({"source": {"hosts": []}})", "error: source.hosts: invalid length 0, expected struct HostsSource with 1 element"},
      {R"({"source": {"hosts": {"selector": []}}})", "error: source.hosts.selector: selector must be a table"},
      {R"({"source": {"object": "A"}})",
       "error: source.object: unknown variant `A`, expected `ipv4address` or `record:host`"},
      {R"({"bogus": 1})",
       "error: bogus: unknown field `bogus`, expected one of `usableBy`, `key`, `attrs`, `max`, `limits`, `source`"},
      {R"({"attrs": {"a": 5}, "key": "Name"})", "error: attrs.a: invalid type: integer `5`, expected a string"},
      {R"({"key": "Name", "source": {}})", "error: key: unknown variant `Name`, expected `address` or `name`"},
      {R"([{}, "name"])", "error: invalid length 5, expected struct Targets with 6 elements"},
      {R"({"usableBy": {"team": []}, "source": {}})", "error: usableBy.team: unknown field `team`, expected `teams`"},
      {R"({"limits": {"removed": 1}, "source": {}})",
       "error: limits.removed: unknown field `removed`, expected `removedPercent` or `removedMin`"},
      {R"({"source": {"x": 1}})",
       "error: source.x: unknown field `x`, expected one of `connection`, `object`, `networkView`, `networks`, "
       "`networkAttrs`, `name`, `dnsView`, `hosts`"},
      {R"({"source": {"networks": "10.0.0.0/8"}})",
       R"(error: source.networks: invalid type: string "10.0.0.0/8", expected a sequence)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Targets, c.spec), expected(c)) << c.spec;
}

TEST(Pipeline, ReadsAndReportsExactly) {
  // One complete published input with every required field, senders included, reused twice below.
  constexpr std::string_view kInput =
      R"({"source": "inputs.prom", "profile": "prometheus-remote-write", "url": "https://in", "username": "u",
          "password": {"secretRef": "pw"}, "senders": {}})";
  // Two copies are nested under "b" and then "a". This covers an inputs map with more than one
  // entry whose keys are not given in sorted order.
  const std::string full = std::string(R"({"layer": "l", "inputs": {"b": )") + std::string(kInput) + R"(, "a": )" +
                           std::string(kInput) + "}}";
  // password given as ["pw"] reads as {"secretRef": "pw"}. PublishedInput arrays run source,
  // profile, url, username, password, usableBy, senders. Four elements stop at password, index 4.
  // Five or six elements both stop at senders, index 6, because usableBy at index 5 may be absent.
  // Paths carry the map entry's name, as in inputs.a.profile. A wrong type on a given key is
  // reported before any missing field, as the "web" case shows. profile must match the hyphenated
  // spelling exactly.
  const Case cases[] = {
      {R"({"layer": "l", "inputs": {}})", ""},
      {full, ""},
      {R"({"layer": "l", "inputs": {"a": {"source": "s", "profile": "prometheus-remote-write", "url": "u", "username": "u",
           "password": ["pw"], "usableBy": {"teams": ["t"]}, "senders": {}}}})",
       R"({"inputs":{"a":{"password":{"secretRef":"pw"},"profile":"prometheus-remote-write","senders":{},"source":"s","url":"u","usableBy":{"teams":["t"]},"username":"u"}},"layer":"l"})"},
      {R"({"layer": "l"})", "error: missing field `inputs`"},
      {R"({})", "error: missing field `layer`"},
      {R"([])", "error: invalid length 0, expected struct Pipeline with 2 elements"},
      {R"(["l"])", "error: invalid length 1, expected struct Pipeline with 2 elements"},
      {R"({"layer": "l", "inputs": []})", "error: inputs: invalid type: sequence, expected a map"},
      {R"({"layer": "l", "inputs": {"a": {"profile": "prometheus"}}})",
       "error: inputs.a.profile: unknown variant `prometheus`, expected `prometheus-remote-write`"},
      {R"({"layer": "l", "inputs": {"a": {"source": "s", "profile": "prometheus-remote-write", "url": "u", "username": "u",
           "password": {"secretRef": "pw"}}}})",
       "error: inputs.a: missing field `senders`"},
      {R"({"layer": "l", "inputs": {"a": {"source": "s", "profile": "prometheus-remote-write", "url": 5, "username": "u"}}})",
       "error: inputs.a.url: invalid type: integer `5`, expected a string"},
      {R"({"layer": "l", "inputs": {"a": ["s", "prometheus-remote-write", "u", "u"]}})",
       "error: inputs.a: invalid length 4, expected struct PublishedInput with 7 elements"},
      {R"({"layer": "l", "inputs": {"a": ["s", "prometheus-remote-write", "u", "u", ["pw"]]}})",
       "error: inputs.a: invalid length 6, expected struct PublishedInput with 7 elements"},
      {R"({"layer": "l", "inputs": {"a": ["s", "prometheus-remote-write", "u", "u", ["pw"], {}]}})",
       "error: inputs.a: invalid length 6, expected struct PublishedInput with 7 elements"},
      {R"({"layer": "l", "inputs": {"web": {"password": "pw"}}})",
       R"(error: inputs.web.password: invalid type: string "pw", expected struct SecretRef)"},
      {R"({"layer": "l", "inputs": {"a": {"profile": "prometheus_remote_write"}}})",
       "error: inputs.a.profile: unknown variant `prometheus_remote_write`, expected `prometheus-remote-write`"},
      {R"({"layer": "l", "inputs": {"a": {"password": {"secret": "pw"}}}})",
       "error: inputs.a.password.secret: unknown field `secret`, expected `secretRef`"},
      {R"({"layer": "l", "inputs": {"a": {"port": 1}}})",
       "error: inputs.a.port: unknown field `port`, expected one of `source`, `profile`, `url`, `username`, `password`, "
       "`usableBy`, `senders`"},
      {R"({"layer": "l", "inputs": {"a": 5}})", "error: inputs.a: invalid type: integer `5`, expected struct PublishedInput"},
      {R"({"layer": "l", "extra": 1})", "error: extra: unknown field `extra`, expected `layer` or `inputs`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Pipeline, c.spec), expected(c)) << c.spec;
}

TEST(Attachment, ReadsAndReportsExactly) {
  // enabled is always written, false when omitted, while an empty measurements list is dropped.
  // ["p", "i", {}] fills pipeline, input and selector by position, and ["p", "i"] reports length
  // 2, where selector is missing. An unknown key inside a selector fails with the selector's own
  // message form, which quotes the key with double quotes rather than backticks.
  const Case cases[] = {
      {R"({"pipeline": "p", "input": "i", "selector": {}})", R"({"enabled":false,"input":"i","pipeline":"p","selector":{}})"},
      {R"({"pipeline": "p", "input": "i", "selector": {}, "measurements": ["cpu", "mem*"], "enabled": true})", ""},
      {R"({"pipeline": "p", "input": "i", "selector": {}, "measurements": []})",
       R"({"enabled":false,"input":"i","pipeline":"p","selector":{}})"},
      {R"(["p", "i", {}])", R"({"enabled":false,"input":"i","pipeline":"p","selector":{}})"},
      {R"(["p", "i"])", "error: invalid length 2, expected struct Attachment with 5 elements"},
      {R"({"pipeline": "p", "input": "i", "selector": {}, "enabled": "true"})",
       R"(error: enabled: invalid type: string "true", expected a boolean)"},
      {R"({"pipeline": "p", "selector": {}})", "error: missing field `input`"},
      {R"({"pipeline": "p", "input": "i", "selector": {}, "measurements": "cpu"})",
       R"(error: measurements: invalid type: string "cpu", expected a sequence)"},
      {R"({"pipeline": "p", "input": "i", "selector": {"x": 1}})", R"(error: selector: unknown selector field "x")"},
      {R"({"x": 1})",
       "error: x: unknown field `x`, expected one of `pipeline`, `input`, `selector`, `measurements`, `enabled`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::Attachment, c.spec), expected(c)) << c.spec;
}

TEST(RolloutPolicy, ReadsAndReportsExactly) {
  // guardrails is always written, as {} when nothing is set, while approval false and an empty
  // windows list are dropped. Repeated agentKinds are accepted. guardrails [1] sets
  // minInSyncRatio, written as 1.0, and four elements exceed its three fields. [["s"]] reports
  // length 1 for the missing selector. [["s", {}]] reads because the other three Stage fields may
  // be absent. A three-element window reports 3 for the missing timeZone. Paths index into lists,
  // so stages[0].windows[1] is the first stage's second window.
  const Case cases[] = {
      {R"({"appliesTo": {"agentKinds": ["vector"]}, "stages": []})",
       R"({"appliesTo":{"agentKinds":["vector"]},"guardrails":{},"stages":[]})"},
      {R"({"appliesTo": {"agentKinds": ["telegraf", "telegraf"]},
           "stages": [{"name": "canary", "selector": {}, "bakeTime": "1h", "approval": true,
                       "windows": [{"days": ["mon"], "from": "08:00", "to": "17:00", "timeZone": "Europe/Oslo"}]}],
           "guardrails": {"minInSyncRatio": 0.5, "maxHealthRegression": 0.25, "maxNotReporting": 1.0}})",
       ""},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": {}, "approval": false, "windows": []}]})",
       R"({"appliesTo":{"agentKinds":[]},"guardrails":{},"stages":[{"name":"s","selector":{}}]})"},
      {R"({"appliesTo": [["vector"]], "stages": [["s", {}, null, [[[], "a", "b", "UTC"]]]], "guardrails": [1]})",
       R"({"appliesTo":{"agentKinds":["vector"]},"guardrails":{"minInSyncRatio":1.0},"stages":[{"name":"s","selector":{},"windows":[{"days":[],"from":"a","timeZone":"UTC","to":"b"}]}]})"},
      {R"({})", "error: missing field `appliesTo`"},
      {R"({"appliesTo": {"agentKinds": []}})", "error: missing field `stages`"},
      {R"({"appliesTo": {}, "stages": []})", "error: appliesTo: missing field `agentKinds`"},
      {R"({"appliesTo": [], "stages": []})", "error: appliesTo: invalid length 0, expected struct AppliesTo with 1 element"},
      {R"({"appliesTo": {"agentKinds": ["telegraf", "fluentd"]}, "stages": []})",
       "error: appliesTo.agentKinds[1]: unknown variant `fluentd`, expected one of `telegraf`, `elastic-agent`, "
       "`marovindale-agent`, `vector`, `logstash`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "a", "selector": {}}, {"name": "b"}]})",
       "error: stages[1]: missing field `selector`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{}]})", "error: stages[0]: missing field `name`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [["s", {}]]})",
       R"({"appliesTo":{"agentKinds":[]},"guardrails":{},"stages":[{"name":"s","selector":{}}]})"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": {}, "windows": [
           {"days": [], "from": "a", "to": "b", "timeZone": "UTC"}, {"days": [], "from": "a", "to": "b"}]}]})",
       "error: stages[0].windows[1]: missing field `timeZone`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [["s"]]})",
       "error: stages[0]: invalid length 1, expected struct Stage with 5 elements"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": {}, "windows": [{"days": [], "from": "a", "to": "b"}]}]})",
       "error: stages[0].windows[0]: missing field `timeZone`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": {}, "windows": [{"from": "a", "to": "b"}]}]})",
       "error: stages[0].windows[0]: missing field `days`"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": {}, "windows": [[["mon"], "a", "b"]]}]})",
       "error: stages[0].windows[0]: invalid length 3, expected struct Window with 4 elements"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [{"name": "s", "selector": 5}]})",
       "error: stages[0].selector: selector must be a table"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": {}})", "error: stages: invalid type: map, expected a sequence"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [], "guardrails": {"minInSyncRatio": "1"}})",
       R"(error: guardrails.minInSyncRatio: invalid type: string "1", expected f64)"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [], "guardrails": [1, 2, 3, 4]})",
       "error: guardrails: invalid length 4, expected fewer elements in array"},
      {R"({"appliesTo": {"agentKinds": []}, "stages": [], "guardrails": {"ratio": 1}})",
       "error: guardrails.ratio: unknown field `ratio`, expected one of `minInSyncRatio`, `maxHealthRegression`, "
       "`maxNotReporting`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(SpecKind::RolloutPolicy, c.spec), expected(c)) << c.spec;
}

// NaN and infinity have no JSON number form, so they are written as null. The two ratios left at
// their defaults here do not appear in the written guardrails table at all.
TEST(RolloutPolicy, ARatioThatIsNotFiniteIsWrittenAsNull) {
  RolloutPolicy policy;
  policy.guardrails.min_in_sync_ratio = std::numeric_limits<double>::quiet_NaN();
  policy.guardrails.max_not_reporting = std::numeric_limits<double>::infinity();
  const auto written = SpecBody{policy}.to_json();
  EXPECT_EQ(written["guardrails"], base::Json::parse(R"({"maxNotReporting": null, "minInSyncRatio": null})"));
}

TEST(ApprovalPolicyAndPlacement, ReadAndReportExactly) {
  // requireExternalRef false is dropped on write, while true is kept along with
  // externalRefPattern. anyHost is required and must be a selector table.
  const Case approval[] = {
      {R"({"anyHost": {}})", ""},
      {R"({"anyHost": {}, "requireExternalRef": false})", R"({"anyHost":{}})"},
      {R"({"anyHost": {}, "requireExternalRef": true, "externalRefPattern": "CHG-*"})", ""},
      {R"({})", "error: missing field `anyHost`"},
      {R"([])", "error: invalid length 0, expected struct ApprovalPolicy with 3 elements"},
      {R"({"anyHost": []})", "error: anyHost: selector must be a table"},
  };
  for (const auto& c : approval) EXPECT_EQ(read_body(SpecKind::ApprovalPolicy, c.spec), expected(c)) << c.spec;

  // count is a u32, so 0 and 4294967295 pass and 4294967296 is an invalid value. A string "3" is
  // not converted. Positional order is among, count, spread, label, grace. [{}, 3] reports length
  // 3 at label because spread may be absent, and six elements exceed five. Missing-field errors
  // name the first required key absent in that order, so {"among": {}} reports count, not label.
  const Case placement[] = {
      {R"({"among": {}, "count": 3, "label": {"role": "primary"}})", ""},
      {R"({"among": {}, "count": 0, "spread": "zone", "label": {}, "grace": "1h"})", ""},
      {R"({"among": {}, "count": 4294967295, "label": {}})", ""},
      {R"([{}, 3, "zone", {"role": "a"}])", R"({"among":{},"count":3,"label":{"role":"a"},"spread":"zone"})"},
      {R"([{}, 3])", "error: invalid length 3, expected struct Placement with 5 elements"},
      {R"([{}, 3, null, {}, null, 6])", "error: invalid length 6, expected fewer elements in array"},
      {R"({})", "error: missing field `among`"},
      {R"({"among": {}, "count": 1})", "error: missing field `label`"},
      {R"({"among": {}})", "error: missing field `count`"},
      {R"({"among": {}, "count": -1, "label": {}})", "error: count: invalid value: integer `-1`, expected u32"},
      {R"({"among": {}, "count": 4294967296, "label": {}})",
       "error: count: invalid value: integer `4294967296`, expected u32"},
      {R"({"among": {}, "count": 2.5, "label": {}})", "error: count: invalid type: floating point `2.5`, expected u32"},
      {R"({"among": {}, "count": "3", "label": {}})", R"(error: count: invalid type: string "3", expected u32)"},
      {R"({"among": {}, "count": 1, "label": {"role": 5}})", "error: label.role: invalid type: integer `5`, expected a string"},
      {R"({"spreadKey": "x"})",
       "error: spreadKey: unknown field `spreadKey`, expected one of `among`, `count`, `spread`, `label`, `grace`"},
      {R"({"among": 5, "count": 1, "label": {}})", "error: among: selector must be a table"},
  };
  for (const auto& c : placement) EXPECT_EQ(read_body(SpecKind::Placement, c.spec), expected(c)) << c.spec;
}

}  // namespace
}  // namespace mvd::spec

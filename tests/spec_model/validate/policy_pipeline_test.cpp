/*
 * Tests RolloutPolicy, ApprovalPolicy, Placement, Pipeline, Attachment and Secret specs through
 * testing::findings, comparing each result with the full expected "code|message|path" list. Rows
 * pin required parts, inclusive ranges and per-element checks. They also show which findings
 * repeat per element and which appear once per field.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;
using testing::Findings;

TEST(ValidateRollout, StagesAndGuardrails) {
  // Shared expected text, since each out-of-range guardrail adds this same finding.
  const std::string range = "rollout.guardrail_range|guardrails are ratios between 0 and 1|spec.guardrails";
  struct Case { Json spec; Findings want; };
  // A missing stages list fails. Each bad bakeTime is reported with no path ("-"), and the valid
  // 1h stage between them is skipped. Guardrail ratios of 0 and 1 pass as bounds, while -0.1, 1.5
  // and 2 each fail.
  const Case cases[] = {
      {Json{{"stages", Json::array({Json{{"name", "a"}}})}}, {}},
      {Json::object(), {"rollout.no_stages|a RolloutPolicy needs at least one stage|spec.stages"}},
      {Json{{"stages", Json::array({Json{{"bakeTime", "x"}}, Json{{"bakeTime", "1h"}},
                                    Json{{"bakeTime", "y"}}})}},
       {"spec.invalid_duration|invalid bakeTime \"x\"|-", "spec.invalid_duration|invalid bakeTime \"y\"|-"}},
      {Json{{"stages", Json::array({Json::object()})},
            {"guardrails", Json{{"minInSyncRatio", 0}, {"maxHealthRegression", 0.5}, {"maxNotReporting", 1}}}},
       {}},
      {Json{{"stages", Json::array({Json::object()})},
            {"guardrails", Json{{"minInSyncRatio", -0.1}, {"maxHealthRegression", 1.5}, {"maxNotReporting", 2}}}},
       {range, range, range}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::findings("RolloutPolicy", "p", c.spec), c.want) << c.spec;
  }
  // An ApprovalPolicy with anyHost set yields no findings.
  EXPECT_EQ(testing::findings("ApprovalPolicy", "p", Json{{"anyHost", true}}), Findings{});
}

TEST(ValidatePlacement, LabelGraceSpread) {
  struct Case { Json spec; Findings want; };
  // label must set exactly one key; with three keys, the count finding comes first, then one per
  // invalid key ("Zone" is uppercase, and the value of "ok" is 257 bytes). A bad grace and an
  // uppercase spread key each add a finding.
  const Case cases[] = {
      {Json{{"label", Json{{"zone", "a"}}}, {"grace", "10m"}, {"spread", "zone"}}, {}},
      {Json{{"label", Json::object()}}, {"placement.label|label sets exactly one key|spec.label"}},
      {Json{{"label", Json{{"Zone", "a"}, {"ok", std::string(257, 'v')}, {"fine", "x"}}}},
       {"placement.label|label sets exactly one key|spec.label",
        "placement.label|invalid label \"Zone\"|spec.label",
        "placement.label|invalid label \"ok\"|spec.label"}},
      {Json{{"label", Json{{"zone", "a"}}}, {"grace", "ten minutes"}, {"spread", "Zone"}},
       {"spec.invalid_duration|invalid grace \"ten minutes\"|spec.grace",
        "placement.spread|invalid spread key \"Zone\"|spec.spread"}},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::findings("Placement", "p", c.spec), c.want) << c.spec;
}

TEST(ValidatePipeline, Inputs) {
  // Builds one input entry; only the arguments vary per row.
  const auto input = [](std::string_view source, std::string_view url, std::string_view user) {
    return Json{{"source", source}, {"url", url}, {"username", user}};
  };
  const std::string rw = "sources.prometheus_remote_write";
  struct Case { Json inputs; Findings want; };
  // The source may be the remote-write key alone or with one suffix part, and the table expects
  // the trailing-dot form rw + "." to pass too. Both http and https URLs pass. The bad row gets
  // name, url and username findings for the same input.
  const Case cases[] = {
      {Json{{"main", input(rw, "https://x", "u")}, {"eu", input(rw + ".eu", "http://x", "u")},
            {"empty", input(rw + ".", "http://x", "u")}},
       {}},
      {Json::object(), {"pipeline.inputs|a pipeline publishes at least one input|spec.inputs"}},
      {Json{{"Remote", input(rw, "ftp://x", "")}},
       {"pipeline.input_name|input name \"Remote\" must match [a-z0-9_-]+|spec.inputs.Remote",
        "pipeline.url|url \"ftp://x\" is not an HTTP(S) URL|spec.inputs.Remote.url",
        "pipeline.username|username is empty|spec.inputs.Remote.username"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::findings("Pipeline", "p", Json{{"inputs", c.inputs}}), c.want) << c.inputs;
  }
  // Each of these sources fails: a two-part suffix, another plugin, the inputs section, and a bare
  // section.
  for (std::string source : {rw + ".eu.x", std::string("sources.http_server"),
                             std::string("inputs.prometheus_remote_write"), std::string("sources")}) {
    // The message quotes the source, so the expected text is built per source.
    EXPECT_EQ(testing::findings("Pipeline", "p",
                                Json{{"inputs", Json{{"a", input(source, "https://x", "u")}}}}),
              Findings{"pipeline.source|source \"" + source +
                       "\" is not a sources.prometheus_remote_write[.<name>] instance key|spec.inputs.a.source"})
        << source;
  }
}

TEST(ValidateAttachment, InputAndMeasurements) {
  struct Case { Json spec; Findings want; };
  // Two empty fields give one finding at spec.input, and empty measurement entries give one
  // finding however many there are.
  const Case cases[] = {
      {Json{{"pipeline", "p"}, {"input", "i"}}, {}},
      {Json{{"pipeline", ""}, {"input", ""}},
       {"attachment.input|an attachment names a pipeline and its input|spec.input"}},
      {Json{{"pipeline", "p"}, {"input", "i"}, {"measurements", Json::array({"", "cpu", ""})}},
       {"attachment.measurements|measurements are non-empty names or patterns|spec.measurements"}},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::findings("Attachment", "a", c.spec), c.want) << c.spec;
  // A Secret whose name mixes letters of both cases, digits and underscores passes with a grant
  // object.
  EXPECT_EQ(testing::findings("Secret", "mail_Relay_2", Json{{"grant", Json::object()}}), Findings{});
}

}  // namespace
}  // namespace mvd::spec

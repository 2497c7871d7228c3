/*
 * Tests the name predicates directly: object names per spec kind, team slugs, label values, the
 * small secret, lower and label name rules, and agent instance keys. check_instance_key returns an
 * optional message that holds nothing for a valid key. Each table pins boundary lengths and the
 * exact characters each rule takes.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

using core::AgentKind;

TEST(NameRules, ObjectNames) {
  struct Case { SpecKind kind; std::string name; bool want; };
  // Secret names take letters of either case, digits and underscores but not hyphens, and Layer
  // rejects "Edge" for its uppercase letter. Journey names allow up to 253 bytes, inner dots and
  // hyphens, and an all-digit name. A leading or trailing hyphen or dot, underscores and the empty
  // name fail.
  const Case cases[] = {
      {SpecKind::Layer, "Edge", false},       {SpecKind::Secret, "MAIL_RELAY", true},
      {SpecKind::Secret, "mail-relay", false}, {SpecKind::Secret, "mail_Relay_2", true},
      {SpecKind::Secret, "", false},          {SpecKind::Journey, "checkout", true},
      {SpecKind::Journey, std::string(253, 'a'), true}, {SpecKind::Journey, std::string(254, 'a'), false},
      {SpecKind::Journey, "a.b-c", true},     {SpecKind::Journey, "-a", false},
      {SpecKind::Journey, "a-", false},       {SpecKind::Journey, "a.", false},
      {SpecKind::Journey, "", false},         {SpecKind::Journey, "a_b", false},
      {SpecKind::Journey, "1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_object_name(c.kind, c.name), c.want) << c.name;
}

TEST(NameRules, TeamSlugsAndLabelValues) {
  struct Case { std::string text; bool want; };
  // Slugs are lowercase letters, digits and hyphens up to 63 bytes; a trailing hyphen and a
  // leading digit pass, but a leading hyphen fails.
  for (const auto& c : std::initializer_list<Case>{
           {"platform", true}, {"ops-", true}, {"web-team", true}, {"9ops", true},
           {"Platform", false}, {"-ops", false}, {"", false}, {std::string(63, 'a'), true},
           {std::string(64, 'a'), false}, {"a_b", false}}) {
    EXPECT_EQ(is_team_slug(c.text), c.want) << c.text;
  }
  // 256 copies of the two-byte é make 512 bytes but 256 characters.
  std::string e_acute_256;
  for (int i = 0; i < 256; ++i) e_acute_256 += "\xC3\xA9";
  // The limit counts characters, not bytes: 256 é pass although they take 512 bytes, and one more
  // character fails. Empty values and spaces pass, while a tab, the C2 85 sequence and the 7F byte
  // fail as control characters.
  for (const auto& c : std::initializer_list<Case>{
           {"", true}, {std::string(256, 'a'), true}, {std::string(257, 'a'), false},
           {e_acute_256, true}, {e_acute_256 + "a", false}, {"a\tb", false},
           {"a\xC2\x85", false}, {"a\x7F", false}, {"a b", true}}) {
    EXPECT_EQ(is_valid_label_value(c.text), c.want) << c.text;
  }
}

TEST(NameRules, SmallNameRules) {
  struct Case { std::string_view text; bool secret, lower, label; };
  // Each row gives the expected result for all three rules. is_secret_name takes letters of either
  // case, digits and underscores. is_lower_name takes lowercase letters, digits, underscores and
  // hyphens. is_label_name rejects a leading digit, a "__" prefix and hyphens, but "_" alone
  // passes. All three reject the empty string.
  const Case cases[] = {
      {"DB_main1", true, false, true}, {"db-main", false, true, false},
      {"", false, false, false},       {"_", true, true, true},
      {"__name", true, true, false},   {"1abc", true, true, false},
      {"team-x", false, true, false},  {"team", true, true, true},
  };
  // The same text runs through all three predicates.
  for (const auto& c : cases) {
    EXPECT_EQ(is_secret_name(c.text), c.secret) << c.text;
    EXPECT_EQ(is_lower_name(c.text), c.lower) << c.text;
    EXPECT_EQ(is_label_name(c.text), c.label) << c.text;
  }
}

TEST(NameRules, InstanceKeys) {
  const std::string plugin_rule = " must be <section>.<plugin>[.<name>]";
  const std::string telegraf_sections =
      ": section must be one of inputs, outputs, processors, aggregators, secretstores, settings";
  struct Case { AgentKind kind; std::string_view key; std::string want; };
  // Telegraf keys are section.plugin with an optional lowercase name, three parts at most, and a
  // bare section or an empty part gets the shape message. Settings keys have their own
  // settings.agent rule, and Vector uses settings.global instead. Elastic-agent allows only
  // inputs.<id> with one non-empty id, in the inputs or settings sections. Logstash sections are
  // input, filter and output, in the singular, with no settings section.
  const Case cases[] = {
      {AgentKind::Telegraf, "inputs.cpu", ""},
      {AgentKind::Telegraf, "inputs.cpu.main", ""},
      {AgentKind::Telegraf, "outputs.influxdb_v2.eu-west", ""},
      {AgentKind::Telegraf, "settings.agent", ""},
      {AgentKind::Telegraf, "settings.agent.flush_interval", ""},
      {AgentKind::Telegraf, "inputs", "instance key \"inputs\"" + plugin_rule},
      {AgentKind::Telegraf, "inputs.CPU", "instance key \"inputs.CPU\"" + plugin_rule},
      {AgentKind::Telegraf, "inputs.cpu.Main", "instance key \"inputs.cpu.Main\"" + plugin_rule},
      {AgentKind::Telegraf, "inputs.cpu.main.extra",
       "instance key \"inputs.cpu.main.extra\"" + plugin_rule},
      {AgentKind::Telegraf, "inputs..x", "instance key \"inputs..x\"" + plugin_rule},
      {AgentKind::Telegraf, "settings",
       "instance key \"settings\": settings keys are settings.agent[.<part>]"},
      {AgentKind::Telegraf, "settings.global",
       "instance key \"settings.global\": settings keys are settings.agent[.<part>]"},
      {AgentKind::Telegraf, "settings.agent.", 
       "instance key \"settings.agent.\": settings keys are settings.agent[.<part>]"},
      {AgentKind::Telegraf, "metrics.cpu", "instance key \"metrics.cpu\"" + telegraf_sections},
      {AgentKind::Vector, "settings.global", ""},
      {AgentKind::Vector, "sources.kafka.eu-1", ""},
      {AgentKind::Vector, "settings.agent",
       "instance key \"settings.agent\": settings keys are settings.global[.<part>]"},
      {AgentKind::ElasticAgent, "inputs.system-metrics", ""},
      {AgentKind::ElasticAgent, "settings.agent", ""},
      {AgentKind::ElasticAgent, "inputs.a.b",
       "instance key \"inputs.a.b\": elastic-agent inputs are inputs.<id>"},
      {AgentKind::ElasticAgent, "inputs.",
       "instance key \"inputs.\": elastic-agent inputs are inputs.<id>"},
      {AgentKind::ElasticAgent, "outputs.x",
       "instance key \"outputs.x\": section must be one of inputs, settings"},
      {AgentKind::Logstash, "filter.grok", ""},
      {AgentKind::Logstash, "settings.agent",
       "instance key \"settings.agent\": section must be one of input, filter, output"},
  };
  for (const auto& c : cases) {
    // value_or("") maps a valid key's empty result to "", so valid rows compare against an empty
    // message.
    EXPECT_EQ(check_instance_key(c.kind, c.key).value_or(""), c.want) << c.key;
  }
}

}  // namespace
}  // namespace mvd::spec

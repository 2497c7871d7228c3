// The check of a layer's template uses, over Layer documents written in TOML.

#include <gtest/gtest.h>

#include "spec_model/templates/layer_uses_check.h"
#include "spec_model/templates/test_support.h"

namespace mvd::spec {
namespace {

using testing::lines_of;
using testing::load_outcome;
using testing::record_from_toml;
using testing::toml_document;

// Builds a minimal Layer (precedence 1, the given agent kind, an empty selector) and appends the
// use tables under test, then returns check_layer_uses' findings as code|message|location lines.
// Unlike template_check, the diagnostic file is not compared here.
std::vector<std::string> layer_check(std::string_view kind, std::string_view rest) {
  const auto spec = "precedence = 1\nagentKind = \"" + std::string(kind) + "\"\nselector = {}\n" + std::string(rest);
  const auto layer = record_from_toml<Layer>("Layer", spec);
  std::vector<Diagnostic> list;
  check_layer_uses("layers/x.toml", layer, list);
  return lines_of(list);
}

// Use names take lowercase letters, digits, "_" and "-", but "-a", "a-" and "A1" are refused, as
// is a 64-character name. Template names accept dots and dashes ("web.checks-1") but refuse
// capitals and underscores. Their finding is placed at the use, not at its template field.
TEST(CheckLayerUses, UseNamesAndTemplateNames) {
  struct Case {
    std::string name;
    std::string tmpl;
    std::vector<std::string> want;
  };
  // Builds the expected use-name finding, whose location is the use's own path under spec.uses.
  const auto bad_name = [](const std::string& name) {
    return "template.use_name|use name \"" + name + "\" must match [a-z0-9][a-z0-9_-]*, at most 63 characters|spec.uses." +
           name;
  };
  const std::vector<Case> cases = {
      {"a", "web", {}},
      {"a1", "web", {}},
      {"web-checks", "web.checks-1", {}},
      {std::string(63, 'a'), "web", {}},
      {"a-", "web", {bad_name("a-")}},
      {"-a", "web", {bad_name("-a")}},
      {"A1", "web", {bad_name("A1")}},
      {std::string(64, 'a'), "web", {bad_name(std::string(64, 'a'))}},
      {"a", "Web", {"spec.invalid_name|invalid template name \"Web\"|spec.uses.a"}},
      {"a", "web_checks", {"spec.invalid_name|invalid template name \"web_checks\"|spec.uses.a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layer_check("telegraf", "[uses.\"" + c.name + "\"]\ntemplate = \"" + c.tmpl + "\"\n"), c.want) << c.name;
  }
}

// Tags and alert labels are checked per use, after useDefaults are merged in. Findings are listed
// in key order: "1a", "__x", "long", "ok". "_" passes and "__x" does not. "ok" fails for the
// newline in its value and "long" for its 257-character value. The reserved names apply to
// alertLabels as well as tags.
TEST(CheckLayerUses, TagsAndAlertLabels) {
  struct Case {
    std::string_view kind;
    std::string rest;
    std::vector<std::string> want;
  };
  const std::string long_value(257, 'v');
  const std::vector<Case> cases = {
      // Every use inherits the defaults, so a non-telegraf layer hears about them at each use.
      {"vector", "[useDefaults]\ntags = { team = \"a\" }\n[uses.a]\ntemplate = \"t\"\n[uses.b]\ntemplate = \"t\"\n",
       {"template.tags_telegraf|tags and alertLabels of uses are for telegraf layers|spec.useDefaults",
        "template.tags_telegraf|tags and alertLabels of uses are for telegraf layers|spec.uses.a",
        "template.tags_telegraf|tags and alertLabels of uses are for telegraf layers|spec.uses.b"}},
      {"telegraf", "[uses.a]\ntemplate = \"t\"\ntags = { _ = \"x\", __x = \"x\", 1a = \"x\", ok = \"a\\nb\", long = \"" + long_value + "\" }\n",
       {"spec.invalid_tag|invalid tag or label \"1a\"|spec.uses.a",
        "spec.invalid_tag|invalid tag or label \"__x\"|spec.uses.a",
        "spec.invalid_tag|invalid tag or label \"long\"|spec.uses.a",
        "spec.invalid_tag|invalid tag or label \"ok\"|spec.uses.a"}},
      {"telegraf", "[uses.a]\ntemplate = \"t\"\ntags = { host = \"x\", template = \"y\" }\nalertLabels = { template_version = \"z\" }\n",
       {"template.tag|tag \"host\" is reserved|spec.uses.a", "template.tag|tag \"template\" is reserved|spec.uses.a",
        "template.tag|tag \"template_version\" is reserved|spec.uses.a"}},
      {"telegraf", "[uses.a]\ntemplate = \"t\"\ntags = { a = \"1\", b = \"2\" }\nalertLabels = { a = \"1\", b = \"2\" }\n",
       {"template.tag|\"a\" is both a tag and an alert label|spec.uses.a"}},
      // The use's own value stands in for the default's: the bad default is reported once.
      {"telegraf", "[useDefaults]\ntags = { team = \"a\\nb\" }\n[uses.a]\ntemplate = \"t\"\ntags = { team = \"ok\" }\n",
       {"spec.invalid_tag|invalid tag or label \"team\"|spec.useDefaults"}},
  };
  // Each case's rest text is streamed on failure so the offending layer can be read off directly.
  for (const auto& c : cases) EXPECT_EQ(layer_check(c.kind, c.rest), c.want) << c.rest;
}

// Only two forms inside with are checked. A table holding exactly a string label is checked for
// the key's case. A table holding targets is checked as a target-set reference. Plain values and
// param tables pass untouched. A where entry's label is checked the same way, but only once the
// whole reference is valid, so the format error hides the bad "Site".
TEST(CheckLayerUses, WithValues) {
  struct Case {
    std::string with;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"x = 5", {}},
      {"x = \"text\"", {}},
      {"x = [1, 2]", {}},
      {"x = { param = \"y\" }", {}},
      {"x = { label = \"team\" }", {}},
      {"x = { label = \"Team\" }", {"spec.invalid_label|with.x: invalid label key \"Team\"|spec.uses.a"}},
      // Not a label reference: neither checked nor reported.
      {"x = { label = 5 }", {}},
      {"x = { label = \"Team\", other = 1 }", {}},
      {"x = { targets = \"dc-hosts\" }", {}},
      {"x = { targets = \"dc-hosts\", limit = 3 }",
       {"targets.ref|with.x: unknown key \"limit\" (targets, where, format)|spec.uses.a"}},
      {"x = { targets = \"dc-hosts\", where = { site = { label = \"Site\" }, role = \"web\" } }",
       {"spec.invalid_label|with.x: invalid label key \"Site\"|spec.uses.a"}},
      // The where entries are looked at only when the reference as a whole holds.
      {"x = { targets = \"dc-hosts\", where = { site = { label = \"Site\" } }, format = \"plain\" }",
       {"targets.ref|with.x: format \"plain\" names no field|spec.uses.a"}},
  };
  // Every case sits in a single use "a" with template "t", so every finding is located at
  // spec.uses.a.
  for (const auto& c : cases) {
    EXPECT_EQ(layer_check("telegraf", "[uses.a]\ntemplate = \"t\"\nwith = { " + c.with + " }\n"), c.want) << c.with;
  }
}

// The load reports the bad template name and both with findings of the one use. The with entries
// follow key order, hosts before team. "dc_hosts" is refused as a target-set name because of its
// underscore.
TEST(CheckLayerUses, LoadingReportsTheReferenceErrors) {
  const auto text = toml_document("Layer", "web", R"(precedence = 1
agentKind = "telegraf"
selector = {}
[uses.checks]
template = "Web"
with = { hosts = { targets = "dc_hosts" }, team = { label = "Team" } }
)");
  EXPECT_EQ(load_outcome("layers/web.toml", text),
            (std::vector<std::string>{
                "spec.invalid_name|invalid template name \"Web\"|spec.uses.checks",
                "targets.ref|with.hosts: targets names a target set|spec.uses.checks",
                "spec.invalid_label|with.team: invalid label key \"Team\"|spec.uses.checks",
            }));
}

}  // namespace
}  // namespace mvd::spec

// Target sets and target-set references, over Targets documents written in TOML.

#include <gtest/gtest.h>

#include "spec_model/templates/target_names.h"
#include "spec_model/templates/target_set_check.h"
#include "spec_model/templates/target_set_ref.h"
#include "spec_model/templates/test_support.h"

namespace mvd::spec {
namespace {

using testing::lines_of;
using testing::load_outcome;
using testing::record_from_toml;
using testing::toml_document;

// Parses the TOML body as a record of kind "Targets", runs check_targets under a fixed path and
// returns the findings as code|message|location lines.
std::vector<std::string> targets_check(std::string_view spec) {
  const auto targets = record_from_toml<Targets>("Targets", spec);
  std::vector<Diagnostic> list;
  check_targets("targets/x.toml", targets, list);
  return lines_of(list);
}


// A source must name either a connection or hosts. Both at once, or neither (only object or
// networkView), draw the same finding at spec.source. That finding does not stop the name checks
// of the connection and the attributes.
TEST(CheckTargets, SourceKinds) {
  struct Case {
    std::string source;
    std::vector<std::string> want;
  };
  // The one finding every invalid source kind is expected to give, shared by several cases below.
  const std::string invalid =
      "targets.source|source names a connection (with an Infoblox query or for pushes) or hosts, not both|spec.source";
  const std::vector<Case> cases = {
      {"connection = \"ipam\"", {}},
      {"hosts = { selector = {} }", {}},
      {"connection = \"ipam\"\nhosts = { selector = {} }", {invalid}},
      {"object = \"ipv4address\"", {invalid}},
      {"networkView = \"x\"", {invalid}},
      // Attribute values are not judged for a source of no kind, names still are.
      {"connection = \"Bad_Name\"\nhosts = { selector = {} }\n[attrs]\nSite = \"whatever\"",
       {invalid, "spec.invalid_name|invalid connection name \"Bad_Name\"|spec.source.connection",
        "targets.attr|attribute \"Site\" must match [a-z][a-z0-9_]* and not be key, address or name|spec.attrs.Site"}},
      // Query fields without an object are reported once, however many there are.
      {"connection = \"ipam\"\nname = \"web-*\"\nnetworks = [\"10.0.0.0/8\"]\ndnsView = \"default\"",
       {"targets.source|query fields (networkView, networks, networkAttrs, name, dnsView) need an object|spec.source"}},
      {"hosts = { selector = {} }\nnetworkView = \"default\"",
       {"targets.source|query fields (networkView, networks, networkAttrs, name, dnsView) need an object|spec.source"}},
  };
  // Each case is placed under a [source] table with nothing else in the document, so max, limits
  // and attrs take their defaults.
  for (const auto& c : cases) EXPECT_EQ(targets_check("[source]\n" + c.source + "\n"), c.want) << c.source;
}

TEST(CheckTargets, Queries) {
  struct Case {
    std::string source;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"object = \"record:host\"\nname = \"web-*\"", {}},
      {"object = \"record:host\"\nname = \"web-[a\"",
       {"targets.query|name \"web-[a\": unterminated [|spec.source.name"}},
      {"object = \"record:host\"", {"targets.query|record:host takes a name pattern|spec.source"}},
      {"object = \"record:host\"\nname = \"a\"\nnetworks = [\"10.0.0.0/8\"]",
       {"targets.query|networkView, networks and networkAttrs are for ipv4address|spec.source"}},
      {"object = \"ipv4address\"\nnetworks = [\"10.0.0.0/8\"]", {}},
      {"object = \"ipv4address\"\nnetworkAttrs = { Site = \"Berlin\" }", {}},
      {"object = \"ipv4address\"", {"targets.query|ipv4address takes networks or networkAttrs|spec.source"}},
      {"object = \"ipv4address\"\nnetworks = [\"10.0.0.0/8\"]\nnetworkAttrs = { Site = \"Berlin\" }",
       {"targets.query|ipv4address takes networks or networkAttrs|spec.source"}},
      {"object = \"ipv4address\"\nnetworks = [\"10.0.0.0/8\"]\nname = \"x\"\ndnsView = \"v\"",
       {"targets.query|name and dnsView are for record:host|spec.source"}},
      {"object = \"ipv4address\"\nnetworkAttrs = { \"a=b\" = \"x\", ok = \"\", long = \"" + std::string(257, 'v') +
           "\", ctl = \"a\\tb\" }",
       {"targets.query|invalid extensible attribute \"a=b\"|spec.source.networkAttrs",
        "targets.query|invalid extensible attribute \"ctl\"|spec.source.networkAttrs",
        "targets.query|invalid extensible attribute \"long\"|spec.source.networkAttrs"}},
      {"object = \"ipv4address\"\nnetworks = [\"10.0.0.0/8\"]\nnetworkView = \"\"",
       {"targets.query|invalid view \"\"|spec.source"}},
      {"object = \"record:host\"\nname = \"a\"\ndnsView = \"a\\u0085b\"",
       {"targets.query|invalid view \"a\\u{85}b\"|spec.source"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targets_check("[source]\nconnection = \"ipam\"\n" + c.source + "\n"), c.want) << c.source;
  }
}

// Each network is judged twice, directly by is_ipv4_network and through the full check, so the two
// must agree. A "+" sign and a leading zero are accepted in the prefix ("/+8", "/08"), but a
// leading zero in an octet ("010") is refused. "/99999999999" is refused along with "/33" and
// "/-1".
TEST(CheckTargets, Networks) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"10.0.0.0/8", true},    {"10.0.0.0/+8", true},  {"10.0.0.0/08", true}, {"0.0.0.0/0", true},
      {"255.255.255.255/32", true}, {"10.0.0.0", false}, {"10.0.0.0/", false}, {"10.0.0.0/33", false},
      {"10.0.0.0/-1", false}, {"010.0.0.0/8", false}, {"10.0.0.0/8/9", false}, {"10.0.0/8", false},
      {"10.0.0.0.0/8", false}, {"256.0.0.0/8", false}, {"10.0.0.0/+", false}, {"10.0.0.0/-", false},
      {"10..0.0/8", false}, {" 10.0.0.0/8", false}, {"10.0.0.0/ 8", false}, {"10.0.0.0/99999999999", false},
  };
  for (const auto& [network, valid] : cases) {
    EXPECT_EQ(is_ipv4_network(network), valid) << network;
    const auto found = targets_check("[source]\nconnection = \"ipam\"\nobject = \"ipv4address\"\nnetworks = [\"" +
                             std::string(network) + "\"]\n");
    if (valid) {
      EXPECT_EQ(found, std::vector<std::string>{}) << network;
    } else {
      EXPECT_EQ(found, std::vector<std::string>{"targets.query|\"" + std::string(network) +
                                                "\" is not an IPv4 network in CIDR notation|spec.source.networks"});
    }
  }
}

// The hosts source adds no findings of its own, so each case shows only the max and limits
// findings. max accepts 1 and 20000 and refuses 0 and 20001. removedPercent is capped at 100,
// while removedMin 99999 passes.
TEST(CheckTargets, MaxAndLimits) {
  struct Case {
    std::string rest;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"max = 20000", {}},
      {"max = 1", {}},
      {"max = 0", {"targets.max|max is 1 to 20000|spec.max"}},
      {"max = 20001", {"targets.max|max is 1 to 20000|spec.max"}},
      {"limits = { removedPercent = 100, removedMin = 99999 }", {}},
      {"limits = { removedPercent = 101 }", {"targets.limits|removedPercent is at most 100|spec.limits"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targets_check(c.rest + "\n[source]\nhosts = { selector = {} }\n"), c.want) << c.rest;
  }
}

// The accepted attribute value depends on the source kind. For hosts it is "labels.<key>". For a
// connection with no object it is a lowercase column name. For ipv4address it is "extattrs.<x>" or
// "network.extattrs.<x>". For record:host only "extattrs.<x>" is accepted, and a comma in the name
// is refused. Attribute names must be lowercase and may not be key, address or name.
TEST(CheckTargets, Attributes) {
  struct Case {
    std::string source;
    std::string_view name;
    std::string_view value;
    std::vector<std::string> want;
  };
  const std::string record_host = "connection = \"ipam\"\nobject = \"record:host\"\nname = \"a\"";
  const std::string ipv4 = "connection = \"ipam\"\nobject = \"ipv4address\"\nnetworks = [\"10.0.0.0/8\"]";
  const std::string pushes = "connection = \"ipam\"";
  const std::string hosts = "hosts = { selector = {} }";
  const auto bad_name = [](std::string_view name) {
    return "targets.attr|attribute \"" + std::string(name) +
           "\" must match [a-z][a-z0-9_]* and not be key, address or name|spec.attrs." + std::string(name);
  };
  const std::vector<Case> cases = {
      {hosts, "site_1", "labels.team", {}},
      {hosts, "address", "labels.team", {bad_name("address")}},
      {hosts, "name", "labels.team", {bad_name("name")}},
      {hosts, "key", "labels.team", {bad_name("key")}},
      {hosts, "Site", "labels.team", {bad_name("Site")}},
      {hosts, "1st", "labels.team", {bad_name("1st")}},
      {hosts, "site", "labels.", {"targets.attr|attribute site: \"labels.\" is not labels.<label key>|spec.attrs.site"}},
      {pushes, "site", "site_name", {}},
      {pushes, "site", "Site", {"targets.attr|attribute site: \"Site\" is not a column name ([a-z][a-z0-9_]*)|spec.attrs.site"}},
      {ipv4, "site", "extattrs.Site", {}},
      {ipv4, "site", "network.extattrs.Site", {}},
      {ipv4, "site", "labels.site",
       {"targets.attr|attribute site: \"labels.site\" is not extattrs.<attribute> or network.extattrs.<attribute>|spec.attrs.site"}},
      {record_host, "site", "network.extattrs.Site",
       {"targets.attr|attribute site: \"network.extattrs.Site\" is not extattrs.<attribute>|spec.attrs.site"}},
      {record_host, "site", "extattrs.Site,Name",
       {"targets.attr|attribute site: \"extattrs.Site,Name\" is not extattrs.<attribute>|spec.attrs.site"}},
      // Both findings for one entry.
      {pushes, "Site", "Bad", {bad_name("Site"),
       "targets.attr|attribute Site: \"Bad\" is not a column name ([a-z][a-z0-9_]*)|spec.attrs.Site"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own [attrs] table with a single entry, so every finding belongs to that
    // entry.
    const auto spec = "[source]\n" + c.source + "\n[attrs]\n" + std::string(c.name) + " = \"" + std::string(c.value) + "\"\n";
    EXPECT_EQ(targets_check(spec), c.want) << spec;
  }
}

// The first load reports both the max finding and the name-pattern finding from the same document.
// The second load shows that a bad octet is caught on load as well, located at
// spec.source.networks.
TEST(CheckTargets, LoadingReportsTheErrors) {
  const auto text = toml_document("Targets", "dc-hosts", R"(max = 0
[source]
connection = "ipam"
object = "record:host"
name = "web-[a"
)");
  EXPECT_EQ(load_outcome("targets/dc-hosts.toml", text),
            (std::vector<std::string>{"targets.max|max is 1 to 20000|spec.max",
                                      "targets.query|name \"web-[a\": unterminated [|spec.source.name"}));
  EXPECT_EQ(load_outcome("targets/dc-hosts.toml",
                         toml_document("Targets", "dc-hosts",
                                       "[source]\nconnection = \"ipam\"\nobject = \"ipv4address\"\nnetworks = "
                                       "[\"010.0.0.0/8\"]\n")),
            (std::vector<std::string>{
                "targets.query|\"010.0.0.0/8\" is not an IPv4 network in CIDR notation|spec.source.networks"}));
}

// The result holds three outcomes. A value that is not a table, or a table without targets, is no
// reference. A bad reference is invalid and carries a message. A valid reference lists its where
// entries. Those entries come back sorted, role before site. A label entry must be exactly { label
// = "<key>" }: an extra key makes it invalid. The label's key case is not judged here ("Team"
// passes).
TEST(CheckTargetSetRef, Forms) {
  struct Case {
    std::string_view json;
    std::string want;  // "none", "invalid: …" or the where entries
  };
  const std::vector<Case> cases = {
      {R"("dc-hosts")", "none"},
      {"5", "none"},
      {"[1]", "none"},
      {R"({"where": {}})", "none"},
      {R"({"targets": "dc-hosts"})", ""},
      {R"({"targets": "dc-hosts", "limit": 3})", "invalid: unknown key \"limit\" (targets, where, format)"},
      {R"({"targets": "DC"})", "invalid: targets names a target set"},
      {R"({"targets": 5})", "invalid: targets names a target set"},
      {R"({"targets": "dc", "where": 5})", "invalid: where is a table of attribute = value"},
      {R"({"targets": "dc", "where": {"site": 5}})", "invalid: where.site is a string or { label = \"<key>\" }"},
      {R"({"targets": "dc", "where": {"site": {"label": "a", "b": 1}}})",
       "invalid: where.site is a string or { label = \"<key>\" }"},
      {R"({"targets": "dc", "where": {"site": {"label": "Team"}, "role": "web"}})", "role=web;site=label:Team;"},
      {R"({"targets": "dc", "format": 5})", "invalid: format is a string"},
      {R"({"targets": "dc", "format": "{name}:9100"})", ""},
      {R"({"targets": "dc", "format": "{Name}"})", "invalid: format \"{Name}\": {Name} is not a field"},
  };
  for (const auto& c : cases) {
    const auto got = check_target_set_ref(base::Json::parse(c.json));
    std::string text;
    // Turns each outcome into one text so the cases can compare strings. A valid reference without
    // where gives the empty string.
    switch (got.kind) {
      case TargetSetRefCheck::Kind::not_a_reference: text = "none"; break;
      case TargetSetRefCheck::Kind::invalid: text = "invalid: " + got.message; break;
      case TargetSetRefCheck::Kind::reference:
        // Label entries are marked with "label:" so they differ from plain string values with the
        // same text.
        for (const auto& w : got.where) text += w.attribute + "=" + (w.is_label ? "label:" : "") + w.value + ";";
        break;
    }
    EXPECT_EQ(text, c.want) << c.json;
  }
}

// No value means the format names at least one lowercase field. "{{" and "}}" stand for literal
// braces, so "{{{name}}}" names name while "{{x}}" names nothing. A lone "}" is refused even right
// after a field, as in "{a}}".
TEST(CheckTargetFormat, Formats) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"{address}:9100", ""},
      {"{{{name}}}", ""},
      {"{a}{b_1}", ""},
      {"plain", "format \"plain\" names no field"},
      {"{{x}}", "format \"{{x}}\" names no field"},
      {"{Address}", "format \"{Address}\": {Address} is not a field"},
      {"{}", "format \"{}\": {} is not a field"},
      {"{address", "format \"{address\": unterminated {"},
      {"x{", "format \"x{\": unterminated {"},
      {"a}b", "format \"a}b\": a single } (write }})"},
      {"{a}}", "format \"{a}}\": a single } (write }})"},
  };
  for (const auto& [format, want] : cases) {
    EXPECT_EQ(check_target_format(format).value_or(""), want) << format;
  }
}

// Names run from 1 to 128 characters. Spaces, dashes and non-ASCII letters are allowed. "=", "~",
// ",", "&", a tab, DEL and U+0085 are each refused.
TEST(IsValidExtattrName, Rules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Site", true}, {"Site Name", true}, {"Ort-ü", true}, {std::string(128, 'a'), true},
      {"", false}, {std::string(129, 'a'), false}, {"a=b", false}, {"a~b", false}, {"a,b", false},
      {"a&b", false}, {"a\tb", false}, {"a\x7f", false}, {"a\u0085", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_extattr_name(name), valid) << name;
}

}  // namespace
}  // namespace mvd::spec

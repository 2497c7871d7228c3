/*
 * Checks for the layer and route kinds, both keyed on the spec's agentKind. An unknown agent kind
 * skips every kind-specific rule. Layer instance keys go through check_instance_key, and a route's
 * output must name a plugin in the kind's output section.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "core/agent_kind.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

// Absent or unrecognised text gives nothing, and callers then skip the rules that depend on the
// kind.
std::optional<core::AgentKind> agent_kind_of(const base::Json& spec) {
  auto kind = core::AgentKind::from_str(text_or_empty(spec, "agentKind"));
  if (!kind) return std::nullopt;
  return *kind;
}

bool is_plugin_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The section a route's output plugin lives in, per agent kind; elastic-agent names a type.
std::string_view output_prefix(core::AgentKind kind) {
  // Kinds other than the three listed give the empty prefix, which makes check_route return
  // without a finding.
  switch (kind.value()) {
    case core::AgentKind::Telegraf: return "outputs";
    case core::AgentKind::Vector: return "sinks";
    case core::AgentKind::Logstash: return "output";
    default: return {};
  }
}

}  // namespace

void check_layer(const base::Json& spec, Findings& findings) {
  const auto kind = agent_kind_of(spec);
  for (const auto& [key, instance] : table_member(spec, "instances").items()) {
    // The key is quoted because instance keys contain dots, which would blur the dotted path.
    const auto location = fmt::format("spec.instances.{}", base::quoted(key));
    if (kind) {
      if (auto problem = check_instance_key(*kind, key)) {
        findings.add("spec.instance_key", std::move(*problem), location);
      }
    }
    if (member(instance, "raw") && key.starts_with("settings.")) {
      findings.add("spec.raw_settings", "settings instances cannot be raw", location);
    }
    // An instance is present unless its ensure says "absent" (the written form leaves a
    // present instance's ensure out).
    const bool present = text_or_empty(instance, "ensure") != "absent";
    // Comparing the optional with a kind is false when no kind was read.
    if (kind == core::AgentKind::ElasticAgent && key.starts_with("inputs.") && present) {
      const auto* type = member(table_member(instance, "options"), "type");
      if (type && !type->is_string()) {
        findings.add("elastic.input_type", "options.type must be a string", location);
      }
    }
  }
  // Only the key is checked; tag values are not examined.
  for (const auto& [key, value] : table_member(spec, "tags").items()) {
    if (key.empty()) findings.add("spec.invalid_tag", "empty tag key", "spec.tags");
  }
}

void check_route(const base::Json& spec, Findings& findings) {
  const auto kind = agent_kind_of(spec);
  if (!kind) return;
  const auto& output = table_member(spec, "output");
  if (kind == core::AgentKind::ElasticAgent) {
    const auto* type = member(output, "type");
    if (!type || !type->is_string()) {
      findings.add("spec.invalid_route", "an elastic-agent route's output needs a type",
                   "spec.output");
    }
    return;
  }
  const auto prefix = output_prefix(*kind);
  if (prefix.empty()) return;
  bool valid = true;
  // Any member other than plugin and options makes the output invalid.
  for (const auto& [key, value] : output.items()) {
    if (key != "plugin" && key != "options") valid = false;
  }
  const auto plugin = text_member(output, "plugin");
  // Example for Telegraf: "outputs.influxdb" has the prefix "outputs" of 7 bytes, a '.' at index 7
  // and the plugin "influxdb". "outputs." alone fails the length test.
  valid = valid && plugin && plugin->size() > prefix.size() + 1 && plugin->starts_with(prefix) &&
          (*plugin)[prefix.size()] == '.' && is_plugin_name(plugin->substr(prefix.size() + 1));
  if (!valid) {
    findings.add("spec.invalid_route",
                 fmt::format("a {} route's output is {{ plugin = \"{}.<plugin>\", options = "
                             "{{ \u2026 }} }}",
                             kind->name(), prefix),
                 "spec.output");
  }
}

}  // namespace mvd::spec

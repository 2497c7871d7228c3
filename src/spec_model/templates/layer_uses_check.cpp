/*
 * Checks a layer's template uses: the useDefaults tags and alert labels first, then each use's
 * name, template name, effective tags and labels, and every `with` value. Problems go to the
 * shared diagnostics vector through Findings objects bound to the file path. check_use_tags makes
 * its own Findings on the same vector, so its diagnostics fall between those of the use around it.
 * No check stops early.
 */
#include "spec_model/templates/layer_uses_check.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/label_selector.h"
#include "spec_model/templates/name_shapes.h"
#include "spec_model/templates/target_set_ref.h"
#include "spec_model/validate/findings.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

constexpr std::size_t kMaxUseName = 63;

// Lower-case letters and digits at both ends, with "_" and "-" allowed only inside: "web-01"
// passes, while "web-" and "Web" fail. A one-character name is both ends at once.
bool is_use_name(std::string_view name) {
  const auto edge = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (name.empty() || name.size() > kMaxUseName || !edge(name.front()) || !edge(name.back())) return false;
  for (const char c : name) {
    if (!edge(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// The label key of { label = "<key>" }, the only form of a label reference.
std::optional<std::string_view> label_reference(const base::Json& value) {
  // Exactly one key, "label", holding text; { label = 1 } or a table with an extra key is not a
  // label reference.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto it = value.find("label");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// A value may be a label reference or a target-set reference, and the two checks run
// independently. A plain { label = ... } table has no targets key, so the second check treats it
// as no reference.
void check_with(std::string_view key, const base::Json& value, const std::string& location, Findings& findings) {
  const auto bad_label = [&](std::string_view label) {
    if (!core::check_label_key(label)) {
      findings.add("spec.invalid_label", fmt::format("with.{}: invalid label key {}", key, base::quoted(label)),
                   location);
    }
  };
  if (const auto label = label_reference(value)) bad_label(*label);
  const auto ref = check_target_set_ref(value);
  switch (ref.kind) {
    case TargetSetRefCheck::Kind::not_a_reference: break;
    case TargetSetRefCheck::Kind::invalid:
      findings.add("targets.ref", fmt::format("with.{}: {}", key, ref.message), location);
      break;
    case TargetSetRefCheck::Kind::reference:
      for (const auto& entry : ref.where) {
        if (entry.is_label) bad_label(entry.value);
      }
      break;
  }
}

}  // namespace

void check_use_tags(bool telegraf, std::string_view path, std::string_view location, const StringTable& tags,
                    const StringTable& alert_labels, std::vector<Diagnostic>& diagnostics) {
  Findings findings(path, diagnostics);
  const std::string where(location);
  // One finding covers both tables, so a non-telegraf use with several tags still yields a single
  // telegraf diagnostic.
  if (!telegraf && (!tags.empty() || !alert_labels.empty())) {
    findings.add("template.tags_telegraf", "tags and alertLabels of uses are for telegraf layers", where);
  }
  for (const auto* table : {&tags, &alert_labels}) {
    for (const auto& [key, value] : *table) {
      if (!is_tag_key(key) || !is_valid_label_value(value)) {
        findings.add("spec.invalid_tag", fmt::format("invalid tag or label {}", base::quoted(key)), where);
      }
    }
  }
  for (const auto* table : {&tags, &alert_labels}) {
    for (const auto& [key, value] : *table) {
      if (is_reserved_label(key)) findings.add("template.tag", fmt::format("tag {} is reserved", base::quoted(key)), where);
    }
  }
  // The break reports only the first key found in both tables, however many overlap.
  for (const auto& [key, value] : tags) {
    if (alert_labels.contains(key)) {
      findings.add("template.tag", fmt::format("{} is both a tag and an alert label", base::quoted(key)), where);
      break;
    }
  }
}

void check_layer_uses(std::string_view path, const Layer& layer, std::vector<Diagnostic>& diagnostics) {
  const bool telegraf = layer.agent_kind == core::AgentKind::Telegraf;
  // The defaults are checked on their own at spec.useDefaults before any use, which puts their
  // diagnostics first.
  check_use_tags(telegraf, path, "spec.useDefaults", layer.use_defaults.tags, layer.use_defaults.alert_labels,
                 diagnostics);
  Findings findings(path, diagnostics);
  for (const auto& [name, use] : layer.uses) {
    const auto location = fmt::format("spec.uses.{}", name);
    if (!is_use_name(name)) {
      findings.add("template.use_name",
                   fmt::format("use name {} must match [a-z0-9][a-z0-9_-]*, at most 63 characters", base::quoted(name)),
                   location);
    }
    if (!is_valid_object_name(SpecKind::Template, use.template_name)) {
      findings.add("spec.invalid_name", fmt::format("invalid template name {}", base::quoted(use.template_name)),
                   location);
    }
    // Each use is checked with the tags and labels it gets once the layer's defaults are applied,
    // so a problem coming from the defaults can be reported again under the use.
    check_use_tags(telegraf, path, location, use.effective_tags(layer.use_defaults),
                   use.effective_alert_labels(layer.use_defaults), diagnostics);
    for (const auto& [key, value] : use.with) check_with(key, value, location, findings);
  }
}

}  // namespace mvd::spec

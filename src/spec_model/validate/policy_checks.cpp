/*
 * Checks for rollout policies and placements. A rollout policy needs at least one stage, parseable
 * bake times and guardrail ratios within [0, 1]. A placement needs a single valid label, a
 * parseable grace and a valid spread key. Optional fields are checked only when present with the
 * expected type.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "core/duration.h"
#include "core/label_selector.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {

void check_rollout_policy(const base::Json& spec, Findings& findings) {
  const auto& stages = array_member(spec, "stages");
  if (stages.empty()) {
    findings.add("rollout.no_stages", "a RolloutPolicy needs at least one stage", "spec.stages");
  }
  for (const auto& stage : stages) {
    // The finding carries no location, only the file.
    if (auto bake = text_member(stage, "bakeTime"); bake && !core::parse_duration(*bake)) {
      findings.add("spec.invalid_duration", fmt::format("invalid bakeTime {}", base::quoted(*bake)),
                   std::nullopt);
    }
  }
  const auto& guardrails = table_member(spec, "guardrails");
  for (std::string_view ratio : {"minInSyncRatio", "maxHealthRegression", "maxNotReporting"}) {
    const auto* value = member(guardrails, ratio);
    // An absent or non-numeric ratio is skipped. Each out-of-range ratio adds its own finding at
    // the same location.
    if (!value || !value->is_number()) continue;
    const double x = value->get<double>();
    // Written as a negation so that a NaN also falls outside the range.
    if (!(x >= 0.0 && x <= 1.0)) {
      findings.add("rollout.guardrail_range", "guardrails are ratios between 0 and 1",
                   "spec.guardrails");
    }
  }
}

void check_placement(const base::Json& spec, Findings& findings) {
  const auto& label = table_member(spec, "label");
  // An absent label reads as an empty table, so it gets this finding.
  if (label.size() != 1) {
    findings.add("placement.label", "label sets exactly one key", "spec.label");
  }
  for (const auto& [key, value] : label.items()) {
    if (!is_valid_label(key, value)) {
      findings.add("placement.label", fmt::format("invalid label {}", base::quoted(key)),
                   "spec.label");
    }
  }
  if (auto grace = text_member(spec, "grace"); grace && !core::parse_duration(*grace)) {
    findings.add("spec.invalid_duration", fmt::format("invalid grace {}", base::quoted(*grace)),
                 "spec.grace");
  }
  // Checked only when spread is present as text.
  if (auto spread = text_member(spec, "spread"); spread && !core::check_label_key(*spread)) {
    findings.add("placement.spread", fmt::format("invalid spread key {}", base::quoted(*spread)),
                 "spec.spread");
  }
}

}  // namespace mvd::spec

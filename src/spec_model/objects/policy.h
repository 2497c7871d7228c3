/*
 * Declares the records for RolloutPolicy, ApprovalPolicy and Placement documents; each record()
 * names the keys the codec reads and writes and refuses unknown ones. A RolloutPolicy nests
 * AppliesTo, an ordered list of Stage entries with optional Window entries, and Guardrails. Fields
 * marked defaulted may be omitted. skip_empty and skip_false fields are left out on writing when
 * empty or false.
 */
#pragma once
// RolloutPolicy documents (stages, windows and guardrails of a rollout), ApprovalPolicy
// documents and Placement documents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "spec_model/codecs.h"
#include "spec_model/objects/tables.h"

namespace mvd::spec {

struct AppliesTo {
  std::vector<core::AgentKind> agent_kinds;

  static constexpr auto record() {
    using base::field;
    return base::record("AppliesTo", field("agentKinds", &AppliesTo::agent_kinds)).deny_unknown_keys();
  }
  friend bool operator==(const AppliesTo&, const AppliesTo&) = default;
};

// Days, times and the time zone are kept as plain text; nothing in this record checks their
// format.
struct Window {
  std::vector<std::string> days;
  std::string from;
  std::string to;
  std::string time_zone;

  static constexpr auto record() {
    using base::field;
    return base::record("Window", field("days", &Window::days), field("from", &Window::from),
                        field("to", &Window::to), field("timeZone", &Window::time_zone))
        .deny_unknown_keys();
  }
  friend bool operator==(const Window&, const Window&) = default;
};

struct Stage {
  std::string name;
  core::LabelSelector selector;
  // bakeTime is held as optional text, not as a parsed duration.
  std::optional<std::string> bake_time;
  std::vector<Window> windows;
  bool approval = false;

  static constexpr auto record() {
    using base::field;
    // Only windows and approval are marked defaulted. approval is left out on writing when false,
    // and windows when empty.
    return base::record("Stage", field("name", &Stage::name), field("selector", &Stage::selector),
                        field("bakeTime", &Stage::bake_time),
                        field("windows", &Stage::windows).defaulted().skip_empty(),
                        field("approval", &Stage::approval).defaulted().skip_false())
        .deny_unknown_keys();
  }
  friend bool operator==(const Stage&, const Stage&) = default;
};

struct Guardrails {
  // Each limit is an optional double, so an unset limit stays distinct from 0.0.
  std::optional<double> min_in_sync_ratio;
  std::optional<double> max_health_regression;
  std::optional<double> max_not_reporting;

  static constexpr auto record() {
    using base::field;
    return base::record("Guardrails", field("minInSyncRatio", &Guardrails::min_in_sync_ratio),
                        field("maxHealthRegression", &Guardrails::max_health_regression),
                        field("maxNotReporting", &Guardrails::max_not_reporting))
        .deny_unknown_keys();
  }
  friend bool operator==(const Guardrails&, const Guardrails&) = default;
};

struct RolloutPolicy {
  AppliesTo applies_to;
  // Stages are held in a vector, so their order is the order they are read in.
  std::vector<Stage> stages;
  Guardrails guardrails;

  static constexpr auto record() {
    using base::field;
    // guardrails may be omitted, which leaves all three limits unset.
    return base::record("RolloutPolicy", field("appliesTo", &RolloutPolicy::applies_to),
                        field("stages", &RolloutPolicy::stages),
                        field("guardrails", &RolloutPolicy::guardrails).defaulted())
        .deny_unknown_keys();
  }
  friend bool operator==(const RolloutPolicy&, const RolloutPolicy&) = default;
};

struct ApprovalPolicy {
  core::LabelSelector any_host;
  bool require_external_ref = false;
  std::optional<std::string> external_ref_pattern;

  static constexpr auto record() {
    using base::field;
    // requireExternalRef may be omitted, is false then, and is written only when true.
    return base::record("ApprovalPolicy", field("anyHost", &ApprovalPolicy::any_host),
                        field("requireExternalRef", &ApprovalPolicy::require_external_ref).defaulted().skip_false(),
                        field("externalRefPattern", &ApprovalPolicy::external_ref_pattern))
        .deny_unknown_keys();
  }
  friend bool operator==(const ApprovalPolicy&, const ApprovalPolicy&) = default;
};

struct Placement {
  core::LabelSelector among;
  // count is unsigned 32-bit, so negative values cannot be held.
  std::uint32_t count = 0;
  std::optional<std::string> spread;
  StringTable label;
  std::optional<std::string> grace;

  static constexpr auto record() {
    using base::field;
    // None of Placement's fields is marked defaulted.
    return base::record("Placement", field("among", &Placement::among), field("count", &Placement::count),
                        field("spread", &Placement::spread), field("label", &Placement::label),
                        field("grace", &Placement::grace))
        .deny_unknown_keys();
  }
  friend bool operator==(const Placement&, const Placement&) = default;
};

}  // namespace mvd::spec

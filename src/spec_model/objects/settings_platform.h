/*
 * Declares the platform settings sections in the same form as the agent ones: members, a constexpr
 * record() mapping each camelCase key to its member, and a defaulted operator== over all members.
 * Lists and the mcp flag carry defaulted(); optional members stand for keys a document may leave
 * out. Each record() ends with deny_unknown_keys().
 */
#pragma once
// Settings sections of the platform itself: journeys, usage, retention, assistant and
// alerting. Every key is optional; the values are judged by the validation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace mvd::spec {

// Shares the metricLabels key with UsageSettings and adds two run counts.
struct JourneySettings {
  std::vector<std::string> metric_labels;
  // Run counts are unsigned 32-bit values, so a negative count cannot be held by this member.
  std::optional<std::uint32_t> failed_runs_kept;
  std::optional<std::uint32_t> passed_runs_kept;

  static base::Result<JourneySettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("JourneySettings", field("metricLabels", &JourneySettings::metric_labels).defaulted().skip_empty(),
                        field("failedRunsKept", &JourneySettings::failed_runs_kept),
                        field("passedRunsKept", &JourneySettings::passed_runs_kept))
        .deny_unknown_keys();
  }
  friend bool operator==(const JourneySettings&, const JourneySettings&) = default;
};

// metricLabels is its only key.
struct UsageSettings {
  std::vector<std::string> metric_labels;

  static base::Result<UsageSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("UsageSettings", field("metricLabels", &UsageSettings::metric_labels).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const UsageSettings&, const UsageSettings&) = default;
};

// Every value is a duration text, kept as written.
struct RetentionSettings {
  // The keys are statusEvents, agentLogs, secretDeliveries, artifactsUnreferenced, silentAgents
  // and diagnostics.
  std::optional<std::string> status_events;
  std::optional<std::string> agent_logs;
  std::optional<std::string> secret_deliveries;
  std::optional<std::string> artifacts_unreferenced;
  std::optional<std::string> silent_agents;
  std::optional<std::string> diagnostics;

  static base::Result<RetentionSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("RetentionSettings", field("statusEvents", &RetentionSettings::status_events),
                        field("agentLogs", &RetentionSettings::agent_logs),
                        field("secretDeliveries", &RetentionSettings::secret_deliveries),
                        field("artifactsUnreferenced", &RetentionSettings::artifacts_unreferenced),
                        field("silentAgents", &RetentionSettings::silent_agents),
                        field("diagnostics", &RetentionSettings::diagnostics))
        .deny_unknown_keys();
  }
  friend bool operator==(const RetentionSettings&, const RetentionSettings&) = default;
};

struct AssistantSettings {
  // Both texts are kept as written.
  std::optional<std::string> default_model;
  std::optional<std::string> prompt_addendum;
  // Off unless set; it carries skip_false(), the bool counterpart of the skip_empty() on the
  // lists.
  bool mcp = false;

  static base::Result<AssistantSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("AssistantSettings", field("defaultModel", &AssistantSettings::default_model),
                        field("promptAddendum", &AssistantSettings::prompt_addendum),
                        field("mcp", &AssistantSettings::mcp).defaulted().skip_false())
        .deny_unknown_keys();
  }
  friend bool operator==(const AssistantSettings&, const AssistantSettings&) = default;
};

// Five independent string lists; the record itself does not relate them to one another.
struct AlertingSettings {
  std::vector<std::string> labels;
  std::vector<std::string> required_tags;
  std::vector<std::string> required_any_tags;
  std::vector<std::string> forbidden_tags;
  std::vector<std::string> forbidden_alert_labels;

  static base::Result<AlertingSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("AlertingSettings", field("labels", &AlertingSettings::labels).defaulted().skip_empty(),
                        field("requiredTags", &AlertingSettings::required_tags).defaulted().skip_empty(),
                        field("requiredAnyTags", &AlertingSettings::required_any_tags).defaulted().skip_empty(),
                        field("forbiddenTags", &AlertingSettings::forbidden_tags).defaulted().skip_empty(),
                        field("forbiddenAlertLabels", &AlertingSettings::forbidden_alert_labels).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const AlertingSettings&, const AlertingSettings&) = default;
};

}  // namespace mvd::spec

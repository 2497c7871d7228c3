/*
 * Validates a Settings document's spec by its section name and adds a finding for each rule that
 * is broken. check_settings chooses which helpers run for each section. Telegraf and vector get
 * the telemetry interval and tap limits, and logstash gets tap. Each named section except alerting
 * gets its duration keys checked. Elastic-agent adds an upgrade-URL rule, retention adds a one-day
 * floor on silentAgents, and alerting gets label rules. Keys that are absent are left alone, so
 * only values that are present can produce a finding.
 */
#include <set>
#include <span>

#include <fmt/format.h>

#include "base/text.h"
#include "core/duration.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

constexpr std::uint64_t kMaxTapSeconds = 300;
constexpr std::uint64_t kMaxTapEvents = 500;
constexpr std::uint64_t kMinTelemetrySeconds = 15;
constexpr std::uint64_t kMaxTelemetrySeconds = 300;
// 86400 seconds is one day, the floor named in the silentAgents message.
constexpr std::uint64_t kMinSilentAgentsSeconds = 86400;

// Dotted entries name a nested key: "heartbeat.interval" is the interval member of the heartbeat
// table, resolved by text_at.
constexpr std::string_view kTelegrafDurations[] = {"watchInterval", "heartbeat.interval"};
constexpr std::string_view kElasticDurations[] = {"pollTimeout"};
constexpr std::string_view kPollDurations[] = {"pollInterval", "heartbeat.interval"};
constexpr std::string_view kRetentionDurations[] = {
    "statusEvents", "agentLogs", "secretDeliveries", "artifactsUnreferenced", "silentAgents",
    "diagnostics"};

// The text at a dotted key path of the spec table.
std::optional<std::string_view> text_at(const base::Json& spec, std::string_view dotted) {
  // Walks one table per dotted segment: for "heartbeat.interval" it looks up heartbeat, then reads
  // interval as text from it. A table missing on the way gives nullopt, so a key under an absent
  // table raises no finding.
  const base::Json* table = &spec;
  while (true) {
    const auto dot = dotted.find('.');
    if (dot == std::string_view::npos) return text_member(*table, dotted);
    table = member(*table, dotted.substr(0, dot));
    if (!table) return std::nullopt;
    dotted.remove_prefix(dot + 1);
  }
}

void check_durations(const base::Json& spec, std::span<const std::string_view> keys,
                     Findings& findings) {
  for (auto key : keys) {
    auto text = text_at(spec, key);
    // Only text that is present and fails to parse is reported, and the field is the spec path,
    // such as spec.heartbeat.interval.
    if (text && !core::parse_duration(*text)) {
      findings.add("spec.invalid_duration", fmt::format("invalid duration {}", base::quoted(*text)),
                   fmt::format("spec.{}", key));
    }
  }
}

bool out_of_range(std::optional<std::uint64_t> value, std::uint64_t max) {
  // A missing value counts as in range. Zero and anything above max do not, so maxSeconds 300
  // passes while 0 or 301 fails.
  return value && (*value == 0 || *value > max);
}

void check_tap(std::string_view section, const base::Json& spec, Findings& findings) {
  const auto* tap = member(spec, "tap");
  if (!tap) return;
  if (out_of_range(count_member(*tap, "maxSeconds"), kMaxTapSeconds)) {
    // The finding code carries the section, so for telegraf this code is telegraf.tap_seconds.
    findings.add(fmt::format("{}.tap_seconds", section), "tap.maxSeconds must be 1 to 300",
                 "spec.tap.maxSeconds");
  }
  if (out_of_range(count_member(*tap, "maxEvents"), kMaxTapEvents)) {
    findings.add(fmt::format("{}.tap_events", section), "tap.maxEvents must be 1 to 500",
                 "spec.tap.maxEvents");
  }
  // Non-string entries are passed over. The loop stops at the first empty key, so a section gets
  // at most one redact finding.
  for (const auto& key : array_member(*tap, "redact")) {
    if (key.is_string() && key.get_ref<const std::string&>().empty()) {
      findings.add(fmt::format("{}.tap_redact", section), "tap.redact holds non-empty keys",
                   "spec.tap.redact");
      break;
    }
  }
}

void check_telemetry_interval(const base::Json& spec, Findings& findings) {
  const auto* telemetry = member(spec, "telemetry");
  if (!telemetry) return;
  auto interval = text_member(*telemetry, "interval");
  if (!interval) return;
  auto duration = core::parse_duration(*interval);
  // Needs a parsed duration with no fractional part and whole seconds from 15 to 300 inclusive. A
  // missing interval has already returned above without a finding.
  const bool valid = duration && duration->nanos == 0 && duration->seconds >= kMinTelemetrySeconds &&
                     duration->seconds <= kMaxTelemetrySeconds;
  if (!valid) {
    findings.add("settings.telemetry_interval",
                 "telemetry.interval must be whole seconds from 15s to 5m",
                 "spec.telemetry.interval");
  }
}

void check_alerting(const base::Json& spec, Findings& findings) {
  std::set<std::string, std::less<>> seen;
  for (const auto& label : array_member(spec, "labels")) {
    // insert's second member is false when the label was seen before, and one finding covers all
    // repeats.
    if (label.is_string() && !seen.insert(label.get<std::string>()).second) {
      findings.add("settings.alerting", "labels must be distinct", "spec.labels");
      break;
    }
  }
  for (std::string_view list :
       {"labels", "requiredTags", "requiredAnyTags", "forbiddenTags", "forbiddenAlertLabels"}) {
    for (const auto& entry : array_member(spec, list)) {
      // A non-string entry is checked as empty text. labels is checked again here as names, after
      // the duplicate check above.
      const auto text = entry.is_string() ? entry.get<std::string>() : std::string();
      if (!is_label_name(text)) {
        findings.add("settings.alerting", fmt::format("{} is not a label name", base::quoted(text)),
                     "spec");
      }
    }
  }
}

}  // namespace

void check_settings(std::string_view section, const base::Json& spec, Findings& findings) {
  // The section is the document's metadata name, as passed by validate_spec_document. Names not
  // listed here get no section checks.
  if (section == "telegraf" || section == "vector") {
    check_telemetry_interval(spec, findings);
    check_tap(section, spec, findings);
    // Telegraf and vector differ only in their duration keys: telegraf checks watchInterval and
    // vector checks pollInterval, and both check heartbeat.interval.
    check_durations(spec, section == "telegraf" ? std::span(kTelegrafDurations)
                                                : std::span(kPollDurations),
                    findings);
  } else if (section == "logstash") {
    check_tap(section, spec, findings);
    check_durations(spec, kPollDurations, findings);
  } else if (section == "elastic-agent") {
    check_durations(spec, kElasticDurations, findings);
    // A plain prefix comparison, so it is case sensitive. A missing upgradeSourceUri passes.
    if (auto uri = text_member(spec, "upgradeSourceUri"); uri && !uri->starts_with("https://")) {
      findings.add("settings.upgrade_source",
                   fmt::format("upgradeSourceUri {} is not an https:// URL", base::quoted(*uri)),
                   "spec.upgradeSourceUri");
    }
  } else if (section == "retention") {
    check_durations(spec, kRetentionDurations, findings);
    // An unparseable silentAgents is already reported by check_durations, so this step reports
    // only a parsed value below 86400 seconds.
    if (auto silent = text_member(spec, "silentAgents")) {
      auto duration = core::parse_duration(*silent);
      if (duration && duration->seconds < kMinSilentAgentsSeconds) {
        findings.add("settings.silent_agents",
                     fmt::format("silentAgents {} is shorter than 1d", base::quoted(*silent)),
                     "spec.silentAgents");
      }
    }
  } else if (section == "alerting") {
    check_alerting(spec, findings);
  }
}

}  // namespace mvd::spec

/*
 * Declares the agent settings sections as plain members, each with a constexpr record() that pairs
 * every document key with its member. Keys are camelCase in documents and snake_case in members,
 * so "logLevel" is log_level. The smaller records are nested: TelegrafSettings and VectorSettings
 * both embed Heartbeat, AgentTelemetry and Tap, LogstashSettings embeds Tap and its own
 * LogstashHeartbeat, and ElasticSettings embeds none. Every record() ends with
 * deny_unknown_keys(). The defaulted operator== compares all members, so two sections are equal
 * only when every field matches, including the order of each list.
 */
#pragma once
// Settings sections of the other agent kinds: telegraf, elastic-agent, vector, logstash.
// Every key is optional; durations, ranges and URLs are judged by the validation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "spec_model/codecs.h"

namespace mvd::spec {

enum class HostTag { lowercase, inventory, agent };
// The names follow enumerator order, so index 0, "lowercase", is HostTag::lowercase. A new
// enumerator needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 3> enum_names(HostTag) { return {"lowercase", "inventory", "agent"}; }

// Shared by telegraf and vector; all three keys may be left out.
struct Heartbeat {
  std::optional<std::string> interval;
  std::optional<std::string> log_level;
  std::optional<std::uint32_t> log_limit;

  static constexpr auto record() {
    using base::field;
    return base::record("Heartbeat", field("interval", &Heartbeat::interval),
                        field("logLevel", &Heartbeat::log_level), field("logLimit", &Heartbeat::log_limit))
        .deny_unknown_keys();
  }
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

// Both keys are plain text, kept as written.
struct HeartbeatStatus {
  std::optional<std::string> fail;
  std::optional<std::string> warn;

  static constexpr auto record() {
    using base::field;
    return base::record("HeartbeatStatus", field("fail", &HeartbeatStatus::fail),
                        field("warn", &HeartbeatStatus::warn))
        .deny_unknown_keys();
  }
  friend bool operator==(const HeartbeatStatus&, const HeartbeatStatus&) = default;
};

// The logstash heartbeat has caFile and no log settings, so "logLevel" is not one of its keys,
// unlike Heartbeat.
struct LogstashHeartbeat {
  std::optional<std::string> interval;
  std::optional<std::string> ca_file;

  static constexpr auto record() {
    using base::field;
    return base::record("LogstashHeartbeat", field("interval", &LogstashHeartbeat::interval),
                        field("caFile", &LogstashHeartbeat::ca_file))
        .deny_unknown_keys();
  }
  friend bool operator==(const LogstashHeartbeat&, const LogstashHeartbeat&) = default;
};

struct AgentTelemetry {
  // Telemetry is on unless a document sets it to false. Only members that are not optional, such
  // as this bool and the lists, carry defaulted(); the optional members show absence by
  // themselves.
  bool enabled = true;
  std::optional<std::string> interval;
  std::optional<core::LabelSelector> selector;

  static constexpr auto record() {
    using base::field;
    return base::record("AgentTelemetry", field("enabled", &AgentTelemetry::enabled).defaulted(),
                        field("interval", &AgentTelemetry::interval), field("selector", &AgentTelemetry::selector))
        .deny_unknown_keys();
  }
  friend bool operator==(const AgentTelemetry&, const AgentTelemetry&) = default;
};

struct Tap {
  // Unlike telemetry, a tap starts out disabled.
  bool enabled = false;
  std::optional<std::uint32_t> max_seconds;
  std::optional<std::uint32_t> max_events;
  // Like every list in these records, redact is marked both defaulted() and skip_empty().
  std::vector<std::string> redact;

  static constexpr auto record() {
    using base::field;
    return base::record("Tap", field("enabled", &Tap::enabled).defaulted(), field("maxSeconds", &Tap::max_seconds),
                        field("maxEvents", &Tap::max_events), field("redact", &Tap::redact).defaulted().skip_empty())
        .deny_unknown_keys();
  }
  friend bool operator==(const Tap&, const Tap&) = default;
};

// The only agent section with watchInterval, status and hostTag.
struct TelegrafSettings {
  std::optional<std::string> watch_interval;
  std::optional<Heartbeat> heartbeat;
  std::optional<HeartbeatStatus> status;
  std::optional<AgentTelemetry> telemetry;
  std::vector<std::string> projected_labels;
  // Held as the enum, whose three spellings are the ones in enum_names above.
  std::optional<HostTag> host_tag;
  std::optional<Tap> tap;

  static base::Result<TelegrafSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("TelegrafSettings", field("watchInterval", &TelegrafSettings::watch_interval),
                        field("heartbeat", &TelegrafSettings::heartbeat), field("status", &TelegrafSettings::status),
                        field("telemetry", &TelegrafSettings::telemetry),
                        field("projectedLabels", &TelegrafSettings::projected_labels).defaulted().skip_empty(),
                        field("hostTag", &TelegrafSettings::host_tag), field("tap", &TelegrafSettings::tap))
        .deny_unknown_keys();
  }
  friend bool operator==(const TelegrafSettings&, const TelegrafSettings&) = default;
};

// Three top-level keys and no nested records.
struct ElasticSettings {
  std::optional<std::string> poll_timeout;
  std::vector<std::string> projected_labels;
  // Kept as text; the header leaves URLs to the validation.
  std::optional<std::string> upgrade_source_uri;

  static base::Result<ElasticSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("ElasticSettings", field("pollTimeout", &ElasticSettings::poll_timeout),
                        field("projectedLabels", &ElasticSettings::projected_labels).defaulted().skip_empty(),
                        field("upgradeSourceUri", &ElasticSettings::upgrade_source_uri))
        .deny_unknown_keys();
  }
  friend bool operator==(const ElasticSettings&, const ElasticSettings&) = default;
};

// Uses the same heartbeat, telemetry and tap records as telegraf, but its timing key is
// pollInterval and it has no status or hostTag.
struct VectorSettings {
  std::optional<std::string> poll_interval;
  std::optional<Heartbeat> heartbeat;
  std::vector<std::string> projected_labels;
  std::optional<AgentTelemetry> telemetry;
  std::optional<Tap> tap;

  static base::Result<VectorSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("VectorSettings", field("pollInterval", &VectorSettings::poll_interval),
                        field("heartbeat", &VectorSettings::heartbeat),
                        field("projectedLabels", &VectorSettings::projected_labels).defaulted().skip_empty(),
                        field("telemetry", &VectorSettings::telemetry), field("tap", &VectorSettings::tap))
        .deny_unknown_keys();
  }
  friend bool operator==(const VectorSettings&, const VectorSettings&) = default;
};

// The heartbeat here is LogstashHeartbeat, not Heartbeat; the section has no telemetry.
struct LogstashSettings {
  std::optional<std::string> poll_interval;
  std::optional<LogstashHeartbeat> heartbeat;
  std::vector<std::string> projected_labels;
  std::optional<Tap> tap;

  static base::Result<LogstashSettings> parse(const base::Json& spec);

  static constexpr auto record() {
    using base::field;
    return base::record("LogstashSettings", field("pollInterval", &LogstashSettings::poll_interval),
                        field("heartbeat", &LogstashSettings::heartbeat),
                        field("projectedLabels", &LogstashSettings::projected_labels).defaulted().skip_empty(),
                        field("tap", &LogstashSettings::tap))
        .deny_unknown_keys();
  }
  friend bool operator==(const LogstashSettings&, const LogstashSettings&) = default;
};

}  // namespace mvd::spec

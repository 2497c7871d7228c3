#pragma once
// The section a Settings document carries, chosen by the document's name.

#include <array>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "spec_model/objects/settings_agents.h"
#include "spec_model/objects/settings_platform.h"

namespace mvd::spec {

using SettingsSection = std::variant<TelegrafSettings, ElasticSettings, VectorSettings, LogstashSettings,
                                     JourneySettings, UsageSettings, RetentionSettings, AssistantSettings,
                                     AlertingSettings>;

// The section names, in the order of the variant and of the message for other names.
inline constexpr std::array<std::string_view, 9> kSettingsSectionNames = {
    "telegraf", "elastic-agent", "vector", "logstash", "journeys", "usage", "retention", "assistant", "alerting"};

// Reads the section named `name` from the spec value, or "unknown Settings object
// "<name>"; expected one of telegraf, elastic-agent, …".
base::Result<SettingsSection> parse_settings_section(std::string_view name, const base::Json& spec);
base::Json settings_section_to_json(const SettingsSection& section);
std::string_view settings_section_name(const SettingsSection& section);

}  // namespace mvd::spec

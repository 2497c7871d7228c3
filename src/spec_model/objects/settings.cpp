#include "spec_model/objects/settings_agents.h"
#include "spec_model/objects/settings_platform.h"

namespace mvd::spec {

// Each section reads its own copy of the spec value; a failure names the path of the
// failing value, or is the message alone when the section value itself is at fault.
base::Result<TelegrafSettings> TelegrafSettings::parse(const base::Json& spec) {
  return base::from_json<TelegrafSettings>(spec);
}
base::Result<ElasticSettings> ElasticSettings::parse(const base::Json& spec) {
  return base::from_json<ElasticSettings>(spec);
}
base::Result<VectorSettings> VectorSettings::parse(const base::Json& spec) {
  return base::from_json<VectorSettings>(spec);
}
base::Result<LogstashSettings> LogstashSettings::parse(const base::Json& spec) {
  return base::from_json<LogstashSettings>(spec);
}
base::Result<JourneySettings> JourneySettings::parse(const base::Json& spec) {
  return base::from_json<JourneySettings>(spec);
}
base::Result<UsageSettings> UsageSettings::parse(const base::Json& spec) {
  return base::from_json<UsageSettings>(spec);
}
base::Result<RetentionSettings> RetentionSettings::parse(const base::Json& spec) {
  return base::from_json<RetentionSettings>(spec);
}
base::Result<AssistantSettings> AssistantSettings::parse(const base::Json& spec) {
  return base::from_json<AssistantSettings>(spec);
}
base::Result<AlertingSettings> AlertingSettings::parse(const base::Json& spec) {
  return base::from_json<AlertingSettings>(spec);
}

}  // namespace mvd::spec

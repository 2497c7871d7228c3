#include "agent/client/agent_journey.h"

namespace mvd::agent {

base::Result<MarovindaleAgentJourney> read_agent_journey(base::Source& reader) {
  return base::Codec<MarovindaleAgentJourney>::read(reader);
}

base::Result<MarovindaleAgentJourney> agent_journey_from_value(const base::Json& value) {
  return base::from_json<MarovindaleAgentJourney>(value);
}

base::Result<spec::Browser> browser_from_value(const base::Json& value) { return base::from_json<spec::Browser>(value); }
base::Result<spec::Desktop> desktop_from_value(const base::Json& value) { return base::from_json<spec::Desktop>(value); }
base::Result<spec::Viewport> viewport_from_value(const base::Json& value) {
  return base::from_json<spec::Viewport>(value);
}

}  // namespace mvd::agent

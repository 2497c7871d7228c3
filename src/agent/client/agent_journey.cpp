#include "agent/client/agent_journey.h"

namespace mvd::agent {

base::Result<MarovindaleAgentJourney> read_agent_journey(base::Source& reader) {
  return base::Codec<MarovindaleAgentJourney>::read(reader);
}

base::Result<MarovindaleAgentJourney> agent_journey_from_value(const base::Json& value) {
  return base::from_json<MarovindaleAgentJourney>(value);
}

}  // namespace mvd::agent

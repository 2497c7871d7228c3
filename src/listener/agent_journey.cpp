#include "listener/agent_journey.h"

namespace mvd::listener {

base::Result<MarovindaleAgentJourney> read_agent_journey(base::Source& reader) {
  return base::Codec<MarovindaleAgentJourney>::read(reader);
}

// A fault read from a value is the reader's message alone: these texts reach the listener
// behind "invalid journey: " and the like, which name the journey already.
base::Result<MarovindaleAgentJourney> agent_journey_from_value(const base::Json& value) {
  return base::from_json_without_path<MarovindaleAgentJourney>(value);
}

}  // namespace mvd::listener

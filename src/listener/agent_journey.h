#pragma once
// One journey as the listener delivers it. The record is lenient at its own level (keys it
// does not know are skipped) and keeps its browser and desktop sections as the JSON values
// received: they are read, strictly, only when the journey is prepared, so a broken
// section costs that journey alone.

#include <map>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"

namespace mvd::listener {

struct MarovindaleAgentJourney {
  std::string name{};
  std::string interval{};  // a duration text, parsed when the journey is prepared
  std::string timeout{};   // likewise
  std::optional<base::Json> browser{};  // null counts as absent
  std::optional<base::Json> desktop{};
  std::map<std::string, std::string> secrets{};  // alias to secret reference
  bool evidence = true;
  std::string script{};
  std::string script_hash{};

  static constexpr auto record() {
    using base::field;
    using J = MarovindaleAgentJourney;
    return base::record("MarovindaleAgentJourney", field("name", &J::name), field("interval", &J::interval),
                        field("timeout", &J::timeout), field("browser", &J::browser),
                        field("desktop", &J::desktop), field("secrets", &J::secrets).defaulted().skip_empty(),
                        field("evidence", &J::evidence).defaulted(), field("script", &J::script),
                        field("script_hash", &J::script_hash));
  }
  friend bool operator==(const MarovindaleAgentJourney&, const MarovindaleAgentJourney&) = default;
};

// Reads one journey at the reader's cursor (object or array form); faults end with the
// reader's position.
base::Result<MarovindaleAgentJourney> read_agent_journey(base::Source& reader);
// Reads one journey from a parsed value, such as the body of a trial request; a fault is
// the message alone, without a place.
base::Result<MarovindaleAgentJourney> agent_journey_from_value(const base::Json& value);

}  // namespace mvd::listener

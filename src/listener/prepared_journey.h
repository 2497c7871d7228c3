#pragma once
// A delivered journey made ready to run: its durations parsed, its browser or desktop
// section decoded, and its secrets resolved against what the listener delivered.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "journey/model/runnable.h"
#include "listener/agent_journey.h"
#include "spec_model/journey.h"

namespace mvd::listener {

// The sections, read strictly (unknown keys refused) when a journey is prepared, and the
// viewport of an exploration page. A fault is the message alone, as for the journey.
base::Result<spec::Browser> browser_from_value(const base::Json& value);
base::Result<spec::Desktop> desktop_from_value(const base::Json& value);
base::Result<spec::Viewport> viewport_from_value(const base::Json& value);

struct PreparedJourney {
  journey::RunnableJourney journey;
  std::chrono::nanoseconds interval;  // at least one second
};

// Fails with one text: the duration parser's message for `interval` or `timeout`, "a
// journey has either browser or desktop", "browser: …" or "desktop: …" with the decoder's
// message, or "secret {} was not delivered to this runner (its grant must select this
// host)". Without delivered secrets every alias is withheld.
base::Result<PreparedJourney> prepare_journey(const MarovindaleAgentJourney& journey, std::int64_t revision,
                                              const std::map<std::string, std::string>* delivered_secrets);

}  // namespace mvd::listener

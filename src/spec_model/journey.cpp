/*
 * Reads and writes a Journey through its field record, and picks out the one section it drives.
 */
#include "spec_model/journey.h"

namespace mvd::spec {

base::Result<Journey> Journey::from_value(const base::Json& value) {
  return base::from_json<Journey>(value);
}

base::Json Journey::serialize() const { return base::to_json(*this); }

std::optional<JourneyTarget> Journey::target() const {
  if (browser && !desktop) return JourneyTarget(*browser);
  if (desktop && !browser) return JourneyTarget(*desktop);
  return std::nullopt;
}

}  // namespace mvd::spec

/*
 * Implements parse_usable_by with check_allowed_keys and the generic list decoder, adding the
 * "usableBy.teams: " prefix to a teams failure.
 */
#include "base/record.h"
#include "spec_model/objects/targets.h"

namespace mvd::spec {

base::Result<UsableBy> parse_usable_by(const base::Json& spec) {
  UsableBy usable_by;
  auto it = spec.find("usableBy");
  // Template::parse has already failed a non-object spec before it calls this.
  if (it == spec.end()) return usable_by;
  MVD_TRY(check_allowed_keys(*it, {"teams"}));
  if (auto teams = it->find("teams"); teams != it->end()) {
    auto list = base::from_json<std::vector<std::string>>(*teams);
    if (!list) return base::fail("usableBy.teams: " + list.error().message);
    usable_by.teams = std::move(*list);
  }
  return usable_by;
}

}  // namespace mvd::spec

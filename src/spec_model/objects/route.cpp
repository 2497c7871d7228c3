/*
 * Reads a Route spec table and writes it back. parse checks the allowed keys, then reads
 * agentKind, usableBy and the output table in that order, and returns at the first failure.
 * to_json writes usableBy only when it is non-empty.
 */
#include "spec_model/objects/route.h"

#include "spec_model/objects/agent_kind_key.h"

namespace mvd::spec {

base::Result<Route> Route::parse(const base::Json& spec) {
  MVD_TRY(check_allowed_keys(spec, {"agentKind", "usableBy", "output"}));
  Route route;
  auto kind = parse_agent_kind_key(spec);
  if (!kind) return std::move(kind).error();
  route.agent_kind = *kind;
  auto usable_by = parse_usable_by(spec);
  if (!usable_by) return std::move(usable_by).error();
  route.usable_by = std::move(*usable_by);
  auto output = spec.find("output");
  // A missing or non-table output is refused; its contents are copied into the JsonTable without
  // further checks.
  if (output == spec.end() || !output->is_object()) return base::fail("route needs an [spec.output] table");
  route.output = json_table_from_object(*output);
  return route;
}

base::Json Route::to_json() const {
  auto out = base::Json::object();
  out["agentKind"] = agent_kind.name();
  if (!usable_by.empty()) out["usableBy"] = base::to_json(usable_by);
  out["output"] = json_table_to_json(output);
  return out;
}

}  // namespace mvd::spec

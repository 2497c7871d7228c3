#pragma once
// Route documents: one output of the agents of one kind, and the teams that may use it.

#include "base/json.h"
#include "base/result.h"
#include "core/agent_kind.h"
#include "spec_model/objects/tables.h"
#include "spec_model/objects/targets.h"

namespace mvd::spec {

struct Route {
  core::AgentKind agent_kind = core::AgentKind::Telegraf;
  UsableBy usable_by;
  JsonTable output;  // the output's settings, kept as given

  // Reads the spec table key by key, each key with its own message.
  static base::Result<Route> parse(const base::Json& spec);
  base::Json to_json() const;

  friend bool operator==(const Route&, const Route&) = default;
};

}  // namespace mvd::spec

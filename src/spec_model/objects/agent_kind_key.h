#pragma once
// The `agentKind` key of the hand-read bodies (Layer, Route, Template), which configure
// the other agent kinds and never the runner itself.

#include "base/json.h"
#include "base/result.h"
#include "core/agent_kind.h"

namespace mvd::spec {

base::Result<core::AgentKind> parse_agent_kind_key(const base::Json& spec);

}  // namespace mvd::spec

/*
 * Reads the agentKind string from a hand-read spec body and refuses it when it is missing, is not
 * a string, is an unknown name, or names marovindale-agent.
 */
#include "spec_model/objects/agent_kind_key.h"

namespace mvd::spec {

base::Result<core::AgentKind> parse_agent_kind_key(const base::Json& spec) {
  auto it = spec.find("agentKind");
  if (it == spec.end() || !it->is_string()) return base::fail("missing agentKind");
  auto kind = core::AgentKind::from_str(it->get_ref<const std::string&>());
  if (!kind) return kind;
  if (*kind == core::AgentKind::MarovindaleAgent)
    return base::fail("agentKind marovindale-agent is configured by Journey and Usage objects");
  return kind;
}

}  // namespace mvd::spec

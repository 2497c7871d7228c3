/*
 * Maps each AgentKind to its fixed text name and back. name() indexes kNames by the enum value,
 * and find scans AgentKind::all() for an exact, case-sensitive match. The two parsers share that
 * lookup and differ only in the error they return.
 */
#include "core/agent_kind.h"

#include <fmt/format.h>

#include <optional>

#include "base/record_messages.h"
#include "base/text.h"

namespace mvd::core {

namespace {

// Must stay in the enum's order: name() indexes this array directly with the value, and
// unknown_variant lists these names in this order.
constexpr std::array<std::string_view, 5> kNames = {"telegraf", "elastic-agent", "marovindale-agent", "vector",
                                                     "logstash"};

std::optional<AgentKind> find(std::string_view name) {
  for (auto kind : AgentKind::all()) {
    if (kNames[kind] == name) return AgentKind(kind);
  }
  return std::nullopt;
}

}  // namespace

std::string_view AgentKind::name() const { return kNames[value_]; }

base::Json AgentKind::to_json() const { return base::Json(std::string(name())); }

base::Result<AgentKind> AgentKind::variant_from_name(std::string_view name) {
  if (auto kind = find(name)) return *kind;
  return base::fail(base::unknown_variant(name, kNames));
}

base::Result<AgentKind> AgentKind::from_str(std::string_view text) {
  if (auto kind = find(text)) return *kind;
  return base::fail(fmt::format("unknown AgentKind {}", base::quoted(text)));
}

}  // namespace mvd::core

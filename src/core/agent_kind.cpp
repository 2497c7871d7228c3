#include "core/agent_kind.h"

#include <fmt/format.h>

#include <optional>

#include "base/text.h"

namespace mvd::core {

namespace {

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
  std::string expected = "one of ";
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0) expected += ", ";
    expected += fmt::format("`{}`", kNames[i]);
  }
  return base::fail(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

base::Result<AgentKind> AgentKind::from_str(std::string_view text) {
  if (auto kind = find(text)) return *kind;
  return base::fail(fmt::format("unknown AgentKind {}", base::quoted(text)));
}

}  // namespace mvd::core

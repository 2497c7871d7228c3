#pragma once
// The kinds of collection agent that spec objects are written for. The order of the
// kinds is fixed: messages that list them use it.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace mvd::core {

class AgentKind {
 public:
  enum Value : std::uint8_t { Telegraf, ElasticAgent, MarovindaleAgent, Vector, Logstash };

  constexpr AgentKind(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }

  // Every kind, in the fixed order.
  static constexpr std::array<Value, 5> all() { return {Telegraf, ElasticAgent, MarovindaleAgent, Vector, Logstash}; }

  // "telegraf", "elastic-agent", "marovindale-agent", "vector" or "logstash".
  std::string_view name() const;
  // The name as a JSON string.
  base::Json to_json() const;

  // The kind named exactly so, or the decoding error of typed records:
  // "unknown variant `{}`, expected one of `telegraf`, `elastic-agent`, …".
  static base::Result<AgentKind> variant_from_name(std::string_view name);
  // The kind named exactly so, or "unknown AgentKind {}" with the text in quoted form.
  static base::Result<AgentKind> from_str(std::string_view text);

  friend constexpr bool operator==(AgentKind, AgentKind) = default;

 private:
  Value value_;
};

}  // namespace mvd::core

/*
 * Checks that each AgentKind from all() reads back its lowercase, hyphenated name in a fixed
 * order, and converts to and from that name through to_json, from_str and variant_from_name. Both
 * parsers refuse every other text, each with its own message.
 */
#include "core/agent_kind.h"

#include <gtest/gtest.h>

namespace mvd::core {
namespace {

TEST(AgentKind, NamesReadBackInTheirOrder) {
  // Listed in the order all() yields the kinds; i walks this array in step, so a reordered or
  // added kind fails here.
  constexpr std::string_view kWant[] = {"telegraf", "elastic-agent", "marovindale-agent", "vector", "logstash"};
  std::size_t i = 0;
  for (AgentKind kind : AgentKind::all()) {
    EXPECT_EQ(kind.name(), kWant[i++]);
    EXPECT_EQ(kind.to_json(), base::Json(std::string(kind.name())));
    EXPECT_EQ(AgentKind::from_str(kind.name())->value(), kind.value());
    EXPECT_EQ(AgentKind::variant_from_name(kind.name())->value(), kind.value());
  }
  EXPECT_EQ(AgentKind(AgentKind::Vector).to_json().dump(), R"("vector")");
}

struct RefusedCase {
  std::string_view text;
  std::string_view from_str_message;
};

constexpr RefusedCase kRefused[] = {
    {"Telegraf", R"(unknown AgentKind "Telegraf")"},
    {"TELEGRAF", R"(unknown AgentKind "TELEGRAF")"},
    {" telegraf", R"(unknown AgentKind " telegraf")"},
    {"telegraf ", R"(unknown AgentKind "telegraf ")"},
    {"", R"(unknown AgentKind "")"},
    {"elastic_agent", R"(unknown AgentKind "elastic_agent")"},
    {"elastic", R"(unknown AgentKind "elastic")"},
    {"vector\n", R"(unknown AgentKind "vector\n")"},
};

TEST(AgentKind, RefusesEverythingButTheExactNames) {
  for (const auto& c : kRefused) {
    EXPECT_EQ(AgentKind::from_str(c.text).error().message, c.from_str_message) << c.text;
    // Unlike from_str's message, this one names every accepted spelling in order, so it changes
    // whenever a kind is added.
    EXPECT_EQ(AgentKind::variant_from_name(c.text).error().message,
              "unknown variant `" + std::string(c.text) +
                  "`, expected one of `telegraf`, `elastic-agent`, `marovindale-agent`, `vector`, `logstash`")
        << c.text;
  }
}

}  // namespace
}  // namespace mvd::core

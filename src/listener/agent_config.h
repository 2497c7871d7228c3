#pragma once
// The configuration the listener serves a runner (its journeys, the secret values they
// may use, the usage-collection settings), and the applied configuration as the runner
// keeps it in config.json: the same record without its secret values.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "listener/agent_journey.h"

namespace mvd::listener {

// What happens to an application that matches no product: it is not counted, or it is
// counted under the product "other".
enum class UsageUnmapped { drop, bucket };
constexpr std::array<std::string_view, 2> enum_names(UsageUnmapped) { return {"drop", "bucket"}; }

struct UsageProduct {
  std::string name{};
  std::vector<std::string> match{};  // glob patterns, tried in order

  static constexpr auto record() {
    using base::field;
    return base::record("UsageProduct", field("name", &UsageProduct::name), field("match", &UsageProduct::match));
  }
  friend bool operator==(const UsageProduct&, const UsageProduct&) = default;
};

struct UsageWeb {
  std::vector<std::string> domains{};
  std::string idle_threshold{};  // a duration text; 60 s when it does not parse

  static constexpr auto record() {
    using base::field;
    return base::record("UsageWeb", field("domains", &UsageWeb::domains),
                        field("idle_threshold", &UsageWeb::idle_threshold));
  }
  friend bool operator==(const UsageWeb&, const UsageWeb&) = default;
};

struct UsageConfig {
  std::string object{};
  std::string interval{};  // a duration text, parsed when collection starts
  std::uint16_t port = 0;
  UsageUnmapped unmapped = UsageUnmapped::drop;
  std::vector<UsageProduct> products{};
  std::optional<UsageWeb> web{};

  static constexpr auto record();
  friend bool operator==(const UsageConfig&, const UsageConfig&) = default;
};

struct MarovindaleAgentConfig {
  std::uint32_t abi = 0;
  std::int64_t revision = 0;
  std::vector<MarovindaleAgentJourney> journeys{};
  std::optional<UsageConfig> usage{};
  // Secret values by secret name; held in memory only, never written to config.json.
  std::map<std::string, std::string> secrets{};

  static constexpr auto record() {
    using base::field;
    using C = MarovindaleAgentConfig;
    return base::record("MarovindaleAgentConfig", field("abi", &C::abi), field("revision", &C::revision),
                        field("journeys", &C::journeys), field("usage", &C::usage),
                        field("secrets", &C::secrets).defaulted().skip_empty());
  }
  friend bool operator==(const MarovindaleAgentConfig&, const MarovindaleAgentConfig&) = default;
};

// config.json: the artifact the configuration was pulled for, and the configuration.
struct Applied {
  std::string artifact{};
  MarovindaleAgentConfig config;

  static constexpr auto record() {
    using base::field;
    return base::record("Applied", field("artifact", &Applied::artifact), field("config", &Applied::config));
  }
  // The text of config.json: pretty JSON without the secret values.
  std::string serialize() const;
  friend bool operator==(const Applied&, const Applied&) = default;
};

// The whole body of the listener's reply.
base::Result<MarovindaleAgentConfig> decode_agent_config(std::string_view body);
// The bytes of config.json.
base::Result<Applied> decode_applied_file(std::string_view bytes);

// A reference's secret name: the text before the last "@v", or the whole reference.
std::string_view secret_base_name(std::string_view reference);
// Whether some journey names a secret the configuration did not deliver.
bool config_lacks_secrets(const MarovindaleAgentConfig& config);

}  // namespace mvd::listener

namespace mvd::listener {

// `unmapped` takes one of its two texts (or the one-key table form of every enumeration);
// any other value is no value of this setting at all.
struct UnmappedCodec {
  static std::string expected() { return base::Codec<UsageUnmapped>::expected(); }
  static base::Result<UsageUnmapped> read(base::Source& source);
  static void write(base::Sink& sink, UsageUnmapped value) { base::Codec<UsageUnmapped>::write(sink, value); }
};

}  // namespace mvd::listener

namespace mvd::listener {

constexpr auto UsageConfig::record() {
  using base::field;
  return base::record("UsageConfig", field("object", &UsageConfig::object), field("interval", &UsageConfig::interval),
                      field("port", &UsageConfig::port), field<UnmappedCodec>("unmapped", &UsageConfig::unmapped),
                      field("products", &UsageConfig::products).defaulted(), field("web", &UsageConfig::web));
}

}  // namespace mvd::listener

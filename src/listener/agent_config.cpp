/*
 * Decodes the listener's configuration reply and the bytes of config.json, and writes config.json
 * without secret values. It also checks that each secret a journey references was delivered. A
 * reference's secret name is the text before its last "@v", so a versioned reference is matched
 * against the secrets map by that name.
 */
#include "listener/agent_config.h"

namespace mvd::listener {

// A string or object goes to the ordinary enum codec; a number, boolean or null is first read
// past, then rejected with "expected value", as is any other kind.
base::Result<UsageUnmapped> UnmappedCodec::read(base::Source& source) {
  auto kind = source.peek();
  if (!kind) return kind.error();
  if (*kind == base::JsonKind::string || *kind == base::JsonKind::object) return base::Codec<UsageUnmapped>::read(source);
  if (base::is_scalar(*kind)) {
    auto scalar = source.take_scalar();
    if (!scalar) return scalar.error();
  }
  return source.error("expected value");
}

std::string Applied::serialize() const {
  Applied copy = *this;
  // Clearing a copy leaves this object's secrets in place, and the skip_empty field then leaves
  // "secrets" out of the text.
  copy.config.secrets.clear();
  return base::to_json_text(copy, base::JsonStyle::pretty);
}

base::Result<MarovindaleAgentConfig> decode_agent_config(std::string_view body) {
  return base::from_json_text<MarovindaleAgentConfig>(body);
}

base::Result<Applied> decode_applied_file(std::string_view bytes) { return base::from_json_text<Applied>(bytes); }

std::string_view secret_base_name(std::string_view reference) {
  // For example, "db@v3" gives "db" and "a@vb@v2" gives "a@vb"; a reference with no "@v" is
  // returned whole.
  const auto at = reference.rfind("@v");
  return at == std::string_view::npos ? reference : reference.substr(0, at);
}

bool config_lacks_secrets(const MarovindaleAgentConfig& config) {
  for (const auto& journey : config.journeys)
    for (const auto& [alias, reference] : journey.secrets)
      if (!config.secrets.contains(std::string(secret_base_name(reference)))) return true;
  // Only reached when every reference of every journey has a delivered secret, including when
  // there are no journeys.
  return false;
}

}  // namespace mvd::listener

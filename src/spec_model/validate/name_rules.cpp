/*
 * Name rules shared by several kinds' checks, built from byte-class predicates. The instance-key
 * rule splits a key on dots and matches its first part against the sections of the agent kind,
 * with a separate form for settings keys and for elastic-agent inputs.
 */
#include "spec_model/validate/name_rules.h"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/label_selector.h"

namespace mvd::spec {
namespace {

// A plugin name uses a-z, 0-9 and '_'; a general name adds '-'.
bool is_plugin_byte(char c) { return base::is_ascii_lower(c) || base::is_ascii_digit(c) || c == '_'; }
bool is_name_byte(char c) { return is_plugin_byte(c) || c == '-'; }

template <class Pred>
bool all_bytes(std::string_view text, Pred pred) {
  return std::all_of(text.begin(), text.end(), pred);
}

bool is_plugin(std::string_view text) { return !text.empty() && all_bytes(text, is_plugin_byte); }
bool is_name(std::string_view text) { return !text.empty() && all_bytes(text, is_name_byte); }

struct KindSections {
  std::span<const std::string_view> sections;
  std::string_view settings_name;  // empty: no settings section
};

constexpr std::string_view kTelegrafSections[] = {"inputs",      "outputs",      "processors",
                                                  "aggregators", "secretstores", "settings"};
constexpr std::string_view kElasticSections[] = {"inputs", "settings"};
constexpr std::string_view kVectorSections[] = {"sources", "transforms", "sinks",
                                                "enrichment_tables", "settings"};
constexpr std::string_view kLogstashSections[] = {"input", "filter", "output"};

// A kind not listed falls through to an empty section list, so every instance key fails the
// section test for it.
KindSections sections_of(core::AgentKind kind) {
  switch (kind.value()) {
    case core::AgentKind::Telegraf: return {kTelegrafSections, "agent"};
    case core::AgentKind::ElasticAgent: return {kElasticSections, "agent"};
    case core::AgentKind::Vector: return {kVectorSections, "global"};
    case core::AgentKind::Logstash: return {kLogstashSections, ""};
    case core::AgentKind::MarovindaleAgent: break;
  }
  return {};
}

// Always returns at least one part. Example: "a..b" gives "a", "", "b", and "" gives one empty
// part. That is why parts[0] can be read without a size check.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

// Other kinds must begin and end with a lower-case letter or a digit, with '-' and '.' allowed
// only in between.
bool is_valid_object_name(SpecKind kind, std::string_view name) {
  if (kind == SpecKind::Secret) return is_secret_name(name);
  if (name.empty() || name.size() > 253) return false;
  auto edge = [](char c) { return base::is_ascii_lower(c) || base::is_ascii_digit(c); };
  return edge(name.front()) && edge(name.back()) &&
         all_bytes(name, [](char c) { return base::is_ascii_lower(c) || base::is_ascii_digit(c) || c == '-' || c == '.'; });
}

bool is_team_slug(std::string_view text) {
  if (text.empty() || text.size() > 63) return false;
  if (!base::is_ascii_lower(text.front()) && !base::is_ascii_digit(text.front())) return false;
  return all_bytes(text, [](char c) { return base::is_ascii_lower(c) || base::is_ascii_digit(c) || c == '-'; });
}

// Counts decoded code points, not bytes, and rejects the C0 controls, DEL and the C1 range.
bool is_valid_label_value(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_at(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (++count > 256) return false;
  }
  return true;
}

bool is_valid_label(std::string_view key, const base::Json& value) {
  return core::check_label_key(key) && value.is_string() &&
         is_valid_label_value(value.get_ref<const std::string&>());
}

bool is_secret_name(std::string_view text) {
  return !text.empty() &&
         all_bytes(text, [](char c) { return base::is_ascii_letter(c) || base::is_ascii_digit(c) || c == '_'; });
}

bool is_lower_name(std::string_view text) { return is_name(text); }

bool is_label_name(std::string_view text) {
  if (text.empty()) return false;
  if (!base::is_ascii_letter(text.front()) && text.front() != '_') return false;
  // "_a" and "_" pass, while "__a" is refused.
  if (text.size() >= 2 && text.starts_with("__")) return false;
  return all_bytes(text, [](char c) { return base::is_ascii_letter(c) || base::is_ascii_digit(c) || c == '_'; });
}

std::optional<std::string> check_instance_key(core::AgentKind kind, std::string_view key) {
  const auto [sections, settings_name] = sections_of(kind);
  const auto parts = split(key, '.');
  // A key whose section is not in the list gets a message listing the allowed sections.
  if (std::find(sections.begin(), sections.end(), parts[0]) == sections.end()) {
    return fmt::format("instance key {}: section must be one of {}", base::quoted(key),
                       fmt::join(sections, ", "));
  }
  // Example for Telegraf: "settings.agent" and "settings.agent.x_y" pass, while "settings.global"
  // fails. A kind with no settings section never gets here because "settings" is not in its list.
  if (parts[0] == "settings") {
    const bool valid = parts.size() >= 2 && parts[1] == settings_name &&
                       std::all_of(parts.begin() + 2, parts.end(), is_plugin);
    if (valid) return std::nullopt;
    return fmt::format("instance key {}: settings keys are settings.{}[.<part>]",
                       base::quoted(key), settings_name);
  }
  // Exactly two parts, and the id may contain '-'.
  if (kind == core::AgentKind::ElasticAgent) {
    if (parts.size() == 2 && is_name(parts[1])) return std::nullopt;
    return fmt::format("instance key {}: elastic-agent inputs are inputs.<id>", base::quoted(key));
  }
  // Example: "inputs.cpu" and "inputs.cpu.main-1" pass, while "inputs.cpu-x" fails because the
  // plugin part refuses '-'.
  const bool valid = (parts.size() == 2 && is_plugin(parts[1])) ||
                     (parts.size() == 3 && is_plugin(parts[1]) && is_name(parts[2]));
  if (valid) return std::nullopt;
  return fmt::format("instance key {} must be <section>.<plugin>[.<name>]", base::quoted(key));
}

}  // namespace mvd::spec

/*
 * Supplies the secret values of a local run: parses a TOML secrets file into names and texts, maps
 * a secret name to its environment variable, and resolves each alias from the file first, then
 * from the environment. Error texts name positions and types, never the values.
 */
#include "local/secrets.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/file.h"
#include "base/toml.h"
#include "base/utf8.h"

namespace mvd::local {

namespace {

// Where a fault is, as "TOML parse error at line {}, column {}". The report never quotes
// the file: its lines hold secret values.
std::string place_of(const toml::source_position& where) {
  return fmt::format("TOML parse error at line {}, column {}", std::max<std::size_t>(where.line, 1),
                     std::max<std::size_t>(where.column, 1));
}

// How a value that is not a text is named in the report: its type, never the value.
std::string describe_node(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "floating point";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    // Strings never reach here, since the caller accepts them first; every type not listed above
    // prints as datetime.
    default: return "datetime";
  }
}

}  // namespace

base::Result<SecretFileValues> parse_secrets_file(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return base::fail(place_of(error.source().begin) + ": " + std::string(error.description()));
  }
  SecretFileValues values;
  // Only the top-level table is read; the first value that is not a string ends the parse, so
  // later faults are not reported.
  for (const auto& [key, node] : parsed.table()) {
    if (const auto* value = node.as_string()) {
      values.emplace(std::string(key.str()), value->get());
      continue;
    }
    return base::fail(fmt::format("{}: invalid type: {}, expected a string for secret {}", place_of(node.source().begin),
                                  describe_node(node), std::string(key.str())));
  }
  return values;
}

base::Result<SecretFileValues> read_secrets_file(const std::filesystem::path& path) {
  MVD_TRY_LET(text, base::read_utf8_file(path));
  auto values = parse_secrets_file(text);
  // Read failures pass through unchanged; only parse failures get the path as context.
  if (!values) return values.error().with_context(path.string());
  return values;
}

std::string secret_env_name(std::string_view secret_name) {
  std::string name = "MAROVINDALE_SECRET_";
  // Only ASCII a to z are upper-cased and every other byte is copied, so "db-pass" gives
  // "MAROVINDALE_SECRET_DB-PASS".
  for (char c : secret_name) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A value that is not valid UTF-8 counts as unset, so resolution reports it as missing.
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

base::Result<std::map<std::string, std::string>, std::vector<std::string>> resolve_local_secrets(
    const std::map<std::string, std::string>& secret_names, const std::optional<SecretFileValues>& file,
    const EnvLookup& env) {
  std::map<std::string, std::string> values;
  std::vector<std::string> messages;
  for (const auto& [alias, name] : secret_names) {
    if (file) {
      if (auto it = file->find(name); it != file->end()) {
        values.emplace(alias, it->second);
        continue;
      }
    }
    auto variable = secret_env_name(name);
    if (auto value = env(variable)) {
      values.emplace(alias, std::move(*value));
      continue;
    }
    // Each missing secret adds a message instead of stopping: a name "app" found in neither place
    // gives "secret app: not in --secrets and MAROVINDALE_SECRET_APP is not set".
    messages.push_back(fmt::format("secret {}: not in --secrets and {} is not set", name, variable));
  }
  // Any missing secret discards all the values already resolved.
  if (!messages.empty()) return messages;
  return values;
}

}  // namespace mvd::local

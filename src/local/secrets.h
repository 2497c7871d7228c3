#pragma once
// The secret values of a local run: from the --secrets file (a TOML table of names and
// texts) or from the environment variable MAROVINDALE_SECRET_{NAME}.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace mvd::local {

// Secret names to values, ordered by name.
using SecretFileValues = std::map<std::string, std::string>;

// Reads the secrets file's text: every key of the top-level table holds a text. A
// syntax error or a value of another type is a report of several lines.
base::Result<SecretFileValues> parse_secrets_file(std::string_view text);

// Reads and parses the file; failures read "{path}: {cause}" with the path as given.
base::Result<SecretFileValues> read_secrets_file(const std::filesystem::path& path);

// "MAROVINDALE_SECRET_" and the name with its ASCII lower-case letters in upper case.
std::string secret_env_name(std::string_view secret_name);

// Reads an environment variable; nothing when it is unset or not UTF-8 text.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_env(const std::string& name);

// Resolves each alias's secret (alias to Secret name, ordered by alias): the file's value
// when it has the name, else the environment's. Without a value the result is one
// message per alias, in alias order.
std::variant<std::map<std::string, std::string>, std::vector<std::string>> resolve_local_secrets(
    const std::map<std::string, std::string>& secret_names, const std::optional<SecretFileValues>& file,
    const EnvLookup& env);

}  // namespace mvd::local

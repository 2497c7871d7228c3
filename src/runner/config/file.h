#pragma once
// agent.toml: the runner's configuration file, read into FileConfig. Values are kept
// exactly as written; defaults are applied later, when the run configuration is merged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::runner {

using Path = std::filesystem::path;

struct FileConfig {
  std::optional<std::string> server_url;
  std::optional<std::string> enrollment_token;
  std::optional<Path> enrollment_token_file;
  std::optional<Path> state_dir;
  std::optional<Path> chromium;
  std::vector<std::string> chromium_args;
  std::optional<bool> no_sandbox;
  std::optional<uint32_t> concurrency;
  std::optional<Path> client_cert;
  std::optional<Path> client_key;
  std::optional<Path> ca_cert;
  std::optional<bool> explore;
  std::optional<uint32_t> explore_sessions;
  std::optional<std::string> desktop_user;
  std::vector<std::string> desktop_apps;

  friend bool operator==(const FileConfig&, const FileConfig&) = default;
};

// The machine's default agent.toml: "marovindale-agent/agent.toml" under the program-data
// folder.
Path default_config_path();

// The position of a key among FileConfig's fields (1 to 15), or the unknown-key message.
base::Result<size_t> match_file_config_field(std::string_view key);

// Parses the text as TOML and decodes its top-level table. Errors are full reports:
// position, the source line with carets under the offending span, then the message.
base::Result<FileConfig> parse_file_config(std::string_view text);

// Reads the whole file (UTF-8) and decodes it; errors read "{path}: {cause}".
base::Result<FileConfig> read_file_config(const Path& path);

}  // namespace mvd::runner

#pragma once
// The run configuration: agent.toml merged with the options of `run` (or their
// environment variables) and the defaults, and checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runner/config/file.h"
#include "runner/config/run_args.h"

namespace mvd::runner {

// The values of the `run` options other than `config`.
struct RunOverrides {
  std::optional<std::string> server_url;
  std::optional<std::string> enrollment_token;
  std::optional<Path> state_dir;
  std::optional<Path> chromium;
  bool no_sandbox = false;
  std::optional<uint32_t> concurrency;
  std::optional<Path> client_cert;
  std::optional<Path> client_key;
  std::optional<Path> ca_cert;
  bool explore = false;
  std::optional<uint32_t> explore_sessions;
  std::optional<std::string> desktop_user;
  std::optional<std::string> desktop_apps;  // comma-separated
};

struct RunConfig {
  std::string server_url;                       // "https://…", or "http://" to a loopback host
  std::optional<std::string> enrollment_token;  // never empty
  Path state_dir;
  std::optional<Path> chromium;
  std::vector<std::string> chromium_args;
  bool no_sandbox = false;
  uint32_t concurrency = 2;  // at least 1
  std::optional<Path> client_cert;
  std::optional<Path> client_key;
  std::optional<Path> ca_cert;
  uint32_t explore_sessions = 0;  // 0 exactly when exploration is off
  std::optional<std::string> desktop_user;  // never blank
  std::vector<std::string> desktop_apps;    // not empty when desktop_user is present

  friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

// The machine's state directory: "marovindale-agent" under the program-data folder.
Path default_state_dir();

// A listener URL must be https, or http to this computer only (localhost, 127.0.0.0/8,
// ::1): tokens and pairing codes must not cross the network in the clear.
base::Result<void> check_server_url(std::string_view url);

// The text split at commas, each item trimmed of white space, empty items dropped.
std::vector<std::string> split_comma_list(std::string_view text);

RunOverrides overrides_of(const RunArgs& args);

base::Result<RunConfig> merge_run_config(FileConfig file, RunOverrides overrides);

// For `run`: the --config file, else the default agent.toml when it exists, merged with
// the options.
base::Result<RunConfig> load_run_config(const RunArgs& args);

// For the service host and the installer: the given file, else the default agent.toml;
// the file must exist. No option values take part.
base::Result<RunConfig> load_run_config_file(const std::optional<Path>& path);

}  // namespace mvd::runner

#pragma once
// The parsed command line: one record per subcommand, filled from the declared options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "agent/cli_parser.h"
#include "base/result.h"

namespace mvd::agent::cli {

using Path = std::filesystem::path;

struct RunArgs {
  std::optional<Path> config;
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
  std::optional<std::string> desktop_apps;  // one text; the run configuration splits it
};

struct JourneyRunArgs {
  Path file;
  std::optional<Path> out;
  bool headed = false;
  std::optional<std::string> step;
  std::optional<Path> chromium;
  bool no_sandbox = false;
  std::optional<Path> secrets;
};

// `journey` has a single nested subcommand, `run`.
using JourneyCommand = std::variant<JourneyRunArgs>;

struct ExploreArgs {
  std::string server_url;
  std::string pair;
  uint32_t sessions = 2;
  bool headed = false;
  std::optional<Path> chromium;
  bool no_sandbox = false;
  std::optional<Path> ca_cert;
  bool desktop = false;
};

struct DesktopAppsArgs {
  bool json = false;
};

struct DesktopInspectArgs {
  std::string app;
  std::optional<Path> screenshot;
};

using DesktopCommand = std::variant<DesktopAppsArgs, DesktopInspectArgs>;

struct DesktopWorkerArgs {
  bool paired = false;
};

struct UsageWorkerArgs {
  uint64_t idle_after = 60;  // seconds
  std::vector<std::string> domains;
};

struct InstallArgs {
  std::string server_url;
  std::optional<Path> enrollment_token_file;
  std::optional<std::string> desktop_user;
  std::optional<std::string> desktop_apps;  // one text; the installer splits it
  bool autologon = false;
  bool explore = false;
  std::optional<Path> ca_cert;
  std::optional<Path> client_cert;
  std::optional<Path> client_key;
  bool force = false;
};

struct UninstallArgs {
  bool purge = false;
};

struct ServiceArgs {
  std::optional<Path> config;
};

// The alternatives in declaration order.
using CliCommand = std::variant<RunArgs, JourneyCommand, ExploreArgs, DesktopCommand, DesktopWorkerArgs,
                                UsageWorkerArgs, InstallArgs, UninstallArgs, ServiceArgs>;

struct Cli {
  CliCommand command;

  // Parses the process's command line (`argv` as main received it) against the command
  // tree. Help, the version and usage errors are printed here and end the process.
  static Cli parse(std::span<const char* const> argv);
};

// The parse without ending the process: the `Cli`, or how the process must end.
std::variant<Cli, Exit> parse_command_line(std::span<const std::string> words, const Environment& env);

// Fills the typed records from what the parser matched.
base::Result<Cli> map_matches(const Matches& top);

}  // namespace mvd::agent::cli

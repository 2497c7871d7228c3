#pragma once
// The parsed command line: one record per subcommand, each field the value of one
// declared option.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/install_args.h"
#include "local/run_args.h"
#include "runner/config/run_args.h"

namespace mvd::cli {

using Path = std::filesystem::path;

// The roles declare what their own commands take; the command line gathers them.
using RunArgs = runner::RunArgs;
using JourneyRunArgs = local::JourneyRunArgs;
using InstallArgs = host::InstallArgs;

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

struct UninstallArgs {
  bool purge = false;
};

struct ServiceArgs {
  std::optional<Path> config;
};

// The alternatives in declaration order.
using CliCommand = std::variant<RunArgs, JourneyCommand, ExploreArgs, DesktopCommand, DesktopWorkerArgs,
                                UsageWorkerArgs, InstallArgs, UninstallArgs, ServiceArgs>;

}  // namespace mvd::cli

#pragma once
// The agent.toml that install writes: a header line and one line per setting given.

#include <filesystem>
#include <string>

#include "agent/cli.h"
#include "base/result.h"

namespace mvd::host {

// Error: --desktop-user without any app to start.
base::Result<std::string> render_agent_toml(const agent::cli::InstallArgs& args,
                                            const std::filesystem::path& enrollment_token_file);

}  // namespace mvd::host

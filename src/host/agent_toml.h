#pragma once
// The agent.toml that install writes: a header line and one line per setting given.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "host/install_args.h"

namespace mvd::host {

// Error: --desktop-user without any app to start.
base::Result<std::string> render_agent_toml(const InstallArgs& args,
                                            const std::filesystem::path& enrollment_token_file);

}  // namespace mvd::host

#pragma once
// The service's file log: logs/agent.log under the state directory, moved aside to
// agent.log.1 at start once it has grown past its limit.

#include <filesystem>

namespace mvd::host {

inline constexpr std::uintmax_t kLogRotateBytes = 16 * 1024 * 1024;

// Creates the log folder and moves an agent.log larger than the limit to agent.log.1,
// replacing an older one; failures are ignored. The path of agent.log.
std::filesystem::path prepare_log_file(const std::filesystem::path& state_dir);

// Sends the process's log events to the file, filtered by MAROVINDALE_LOG or "info".
// Nothing happens when the file cannot be opened or another destination is installed.
void install_file_log(const std::filesystem::path& log_file);

}  // namespace mvd::host

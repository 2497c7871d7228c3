#pragma once
// Running a system tool by its absolute path, never through PATH, and waiting for it:
// the installer's calls of systemctl.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace mvd::platform {

struct ToolRun {
  int status = 0;      // the exit status; 128 + the signal when a signal ended it
  std::string output;  // standard output and standard error together
};

// Error: the system's reason the tool could not be started.
base::Result<ToolRun> run_tool(const std::filesystem::path& tool, const std::vector<std::string>& args);

// "{tool} {args…}: exited with status {n}: {last output line}" for a run that failed.
base::Error tool_failure(const std::filesystem::path& tool, const std::vector<std::string>& args, const ToolRun& run);

}  // namespace mvd::platform

#pragma once
// The desktop worker on a simulated desktop (support/tools/sim_desktop_worker.cpp), for
// the tests that need the worker as a process without a display.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mvd::testing {

// Quoted for the shell, whatever the text holds.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A worker program that a runner can start by path: a script in `folder` that runs the
// simulated desktop's worker on `scenario` with the words the runner passes
// ("desktop-worker", "--paired").
inline std::string sim_worker_program(const std::filesystem::path& folder, const std::filesystem::path& scenario) {
  const auto script = folder / "sim-desktop-worker.sh";
  std::ofstream(script) << "#!/bin/sh\nexec " << shell_quoted(MVD_SIM_DESKTOP_WORKER) << ' '
                        << shell_quoted(scenario.string()) << " \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  return script.string();
}

}  // namespace mvd::testing

#pragma once
// `desktop apps` and `desktop inspect`: start a desktop worker in this session, ask it
// for the apps a desktop journey can open, or for one app's element tree (and a
// screenshot), print what it answers and give the exit status.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "cli/command_line.h"
#include "desktop/client.h"

namespace mvd::cli {

inline constexpr int kDesktopAppsFailed = 2;
inline constexpr int kDesktopInspectFailed = 1;

// How the commands start their worker: the running executable unless a program is given.
struct LocalWorkerSetup {
  std::optional<std::string> program;
  desktop::ClientOptions client;
};

// The table `desktop apps` prints: NAME (at least 4 wide), KIND (8 wide), TITLE.
std::string apps_table(const std::vector<desktop::App>& apps);

// Both run on `runtime` while the calling thread waits, and return the exit status.
int desktop_apps_command(const cli::DesktopAppsArgs& args, const base::Executor& runtime, std::ostream& out = std::cout,
                         std::ostream& err = std::cerr, const LocalWorkerSetup& setup = {});
int desktop_inspect_command(const cli::DesktopInspectArgs& args, const base::Executor& runtime,
                            std::ostream& out = std::cout, std::ostream& err = std::cerr,
                            const LocalWorkerSetup& setup = {});

}  // namespace mvd::cli

// The desktop worker on a simulated desktop, for tests that need the worker as a process
// without a display: `mvd-sim-desktop-worker SCENARIO desktop-worker [--paired]`. It
// serves requests exactly as the program's own `desktop-worker` does; only the desktop
// differs, described by the JSON scenario file (support/desktop/scenario.md). The words
// after the scenario are the ones a runner passes to the worker program it starts.

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/version.h"
#include "desktop/worker/request_loop.h"
#include "support/desktop/sim_desktop.h"

int main(int argc, char** argv) {
  using namespace mvd;
  const std::string_view usage = "usage: mvd-sim-desktop-worker SCENARIO desktop-worker [--paired]\n";
  const bool paired = argc == 4 && std::string_view(argv[3]) == "--paired";
  if ((argc != 3 && !paired) || std::string_view(argv[2]) != "desktop-worker") {
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
  }
  // A runner that stops reading must end the worker through a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  auto desktop = platform::sim::SimDesktop::from_file(argv[1]).transform([](auto sim) {
    return std::unique_ptr<platform::desktop::Desktop>(std::move(sim));
  });
  return desktop::worker::run_desktop_worker({paired, std::string(base::kAgentVersion)}, std::move(desktop));
}

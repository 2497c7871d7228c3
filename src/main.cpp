// The program's entry: builds the runtime, parses the command line and hands over to the
// chosen subcommand; the process ends with that subcommand's exit status.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>

#include "base/async/runtime.h"
#include "cli/command_line.h"
#include "cli/dispatch.h"

int main(int argc, char** argv) {
  // The runtime picks its own thread count: the work is waits on the network, pipes and
  // timers, and blocking jobs have a pool of their own.
  std::optional<mvd::base::Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::abort();
  }

  auto cli = mvd::cli::Cli::parse(std::span<const char* const>(argv, static_cast<size_t>(argc)));
  const int status = mvd::cli::dispatch_command(cli, runtime->executor());
  // The process ends without running destructors: blocking work still under way (state
  // writes, the browser's folders being removed) finishes first.
  runtime->shutdown();
  mvd::cli::terminate_process(status);
}

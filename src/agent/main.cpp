// The program's entry: builds the runtime, parses the command line and hands over to the
// chosen subcommand; the process ends with that subcommand's exit status.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "agent/cli.h"
#include "agent/cli_dispatch.h"

int main(int argc, char** argv) {
  // One worker thread per logical processor, the runtime's default.
  std::optional<boost::asio::thread_pool> runtime;
  try {
    unsigned threads = std::thread::hardware_concurrency();
    runtime.emplace(threads == 0 ? 1 : threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::abort();
  }

  auto cli = mvd::agent::cli::Cli::parse(std::span<const char* const>(argv, static_cast<size_t>(argc)));
  mvd::agent::terminate_process(mvd::agent::dispatch_command(cli, runtime->get_executor()));
}

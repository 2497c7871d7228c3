#pragma once
// Hands the parsed command line to the chosen subcommand's body and yields the exit
// status the process ends with.

#include <boost/asio/any_io_executor.hpp>

#include "cli/command_line.h"

namespace mvd::cli {

// Runs the chosen subcommand; `runtime` is where the asynchronous bodies run while the
// calling (main) thread waits for them.
int dispatch_command(const cli::Cli& cli, const boost::asio::any_io_executor& runtime);

// Writes out buffered output and ends the process at once with `status`: nothing the
// main body holds is released and running tasks are neither awaited nor cancelled.
[[noreturn]] void terminate_process(int status);

}  // namespace mvd::cli

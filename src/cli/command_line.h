#pragma once
// The command line of the process, parsed against the declared command tree into the
// record of the chosen subcommand.

#include <span>
#include <string>
#include <variant>

#include "base/result.h"
#include "cli/commands.h"
#include "cli/parser.h"

namespace mvd::cli {

struct Cli {
  CliCommand command;

  // Parses the process's command line (`argv` as main received it) against the command
  // tree. Help, the version and usage errors are printed here and end the process.
  static Cli parse(std::span<const char* const> argv);
};

// The parse without ending the process: the `Cli`, or how the process must end.
std::variant<Cli, Exit> parse_command_line(std::span<const std::string> words, const Environment& env);

// Fills the typed records from what the parser matched.
base::Result<Cli> map_matches(const Matches& top);

}  // namespace mvd::cli

/*
 * Turns the process's words into the record of the chosen subcommand. parse_command_line strips
 * the program path and hands the rest to parse_words. On a match, map_matches walks down the
 * command tree to a leaf whose build fills the record. Help, the version and usage errors come
 * back as an Exit, which Cli::parse prints before ending the process.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/declarations.h"

namespace mvd::cli {

namespace {

using base::Error;
using base::fail;
using base::Result;

Result<const Matches*> chosen(const Matches& m) {
  if (m.subcommand.empty()) return fail("a subcommand is required but one was not provided");
  return &m.subcommand.front();
}

Error unrecognized(std::string_view name) { return fail("the subcommand '" + std::string(name) + "' wasn't recognized"); }

// Keeps the part after the last slash: "/usr/bin/agent" gives "agent", while a path ending in a
// slash gives an empty name, which is replaced by kProgramName.
std::string program_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? std::string(kProgramName) : std::string(name);
}

}  // namespace

Result<Cli> map_matches(const Matches& top) {
  const CommandDecl* command = &command_tree();
  const Matches* level = &top;
  // Down the chosen subcommands to the one whose record the command line holds.
  do {
    MVD_TRY_LET(sub, chosen(*level));
    const auto& subcommands = command->subcommands;
    const auto found = std::find_if(subcommands.begin(), subcommands.end(),
                                    [&](const CommandDecl& candidate) { return candidate.name == sub->name; });
    // A declared name with neither subcommands nor a build has no record to make, so it is
    // reported as unrecognized as well.
    if (found == subcommands.end() || (found->subcommands.empty() && !found->build)) return unrecognized(sub->name);
    command = &*found;
    level = sub;
  } while (!command->subcommands.empty());
  MVD_TRY_LET(record, command->build(level->values));
  return Cli{std::move(record)};
}

std::variant<Cli, Exit> parse_command_line(std::span<const std::string> words, const Environment& env) {
  std::string program = words.empty() ? std::string(kProgramName) : program_name(words.front());
  auto rest = words.empty() ? words : words.subspan(1);
  auto outcome = parse_words(command_tree(), rest, program, env);
  if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
  auto cli = map_matches(std::get<Matches>(outcome));
  // A build failure becomes a usage error printed under the program's name.
  if (!cli) return usage_error(command_tree(), program, cli.error().message);
  return std::move(*cli);
}

Cli Cli::parse(std::span<const char* const> argv) {
  std::vector<std::string> words(argv.begin(), argv.end());
  auto outcome = parse_command_line(words, capture_environment());
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const Exit& exit = std::get<Exit>(outcome);
  std::fwrite(exit.out.data(), 1, exit.out.size(), stdout);
  std::fwrite(exit.err.data(), 1, exit.err.size(), stderr);
  // std::_Exit runs no exit handlers and flushes no streams, so both streams are flushed here
  // first.
  std::fflush(nullptr);
  std::_Exit(exit.status);
}

}  // namespace mvd::cli

#pragma once
// The help and usage texts of a command, built from its declaration.

#include <span>
#include <string>
#include <string_view>

#include "cli/declarations.h"
#include "cli/parser.h"

namespace mvd::cli {

// `chain` runs from the top-level command to the command concerned.
std::string usage_line(std::span<const CommandDecl* const> chain, std::string_view program);

// The full help of the last command of `chain`; environment variables behind options are
// shown with their values as captured (except the ones whose value stays hidden).
std::string render_help(std::span<const CommandDecl* const> chain, std::string_view program,
                        const Environment& env);

// The help of the help subcommand of the last command of `chain`.
std::string render_help_of_help(std::span<const CommandDecl* const> chain, std::string_view program);

// How an option is named in help and messages: "--config <CONFIG>", "--explore", "<FILE>".
std::string option_display(const OptionDecl& option);

}  // namespace mvd::cli

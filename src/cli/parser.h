#pragma once
// The general command-line parser over the declared command tree: long options only,
// "--opt value" and "--opt=value", environment variables behind options, defaults,
// required arguments, the help option, the help subcommand and the version option.
// It yields either the matched values or how the process must end (help, version or a
// usage error with its text and exit status).

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/declarations.h"

namespace mvd::cli {

// The process environment as captured once at start (names to raw values).
using Environment = std::map<std::string, std::string, std::less<>>;

Environment capture_environment();

// What one command level matched.
struct Matches {
  std::string name;
  MatchedValues values;
  std::vector<Matches> subcommand;  // at most one: the chosen subcommand's matches
};

// The process must end: what to print on each stream, and the status.
struct Exit {
  int status = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Matches, Exit>;

// `args` holds the words after the program's path; `program` is the file name the
// program was started as, shown in usage lines.
ParseOutcome parse_words(const CommandDecl& top, std::span<const std::string> args, std::string_view program,
                         const Environment& env);

// A usage error in the parser's own layout, for errors found after the parse.
Exit usage_error(const CommandDecl& top, std::string_view program, std::string_view message);

}  // namespace mvd::cli

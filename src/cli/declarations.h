#pragma once
// The declaration of the command line: every subcommand with its about text and every
// option with the field of the subcommand's record it fills, its environment variable,
// default and help text. The parser, the help, the usage lines and the records all follow
// from this one table.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/version.h"
#include "cli/commands.h"

namespace mvd::cli {

inline constexpr std::string_view kProgramName = "marovindale-agent";
inline constexpr std::string_view kVersion = base::kAgentVersionText;
inline constexpr std::string_view kAbout = "Marovindale Agent: the journey runner";

// The fixed prefixes the platform gives enrollment tokens and pairing codes.
using runner::kEnrollmentTokenPrefix;
inline constexpr std::string_view kPairingCodePrefix = "mvp_";
// The listener address the help texts show as an example.
inline constexpr std::string_view kExampleListenerUrl = "https://listener.example.com";

enum class ValueKind {
  Flag,      // no value; false unless given
  Text,      // must be valid UTF-8
  Path,      // taken as the operating system hands it over
  U32,       // decimal 0..4294967295
  U64,       // decimal 0..18446744073709551615
  TextList,  // may repeat; each value split at commas
};

// The words one command level matched, by option id: checked against each option's kind;
// a flag that is on holds one "true"; a flag that is off, and an option with no value,
// have no entry.
using MatchedValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// What a declaration says of an option; its kind and whether it is required follow from
// the type of the field it fills (cli/option_binding.h).
struct OptionText {
  std::string_view id;  // the field identifier; the long option is its kebab-case form
  std::string help;                 // empty: no help text
  std::string_view env;             // empty: no environment variable
  bool hide_env_value = false;      // the help names the variable but never its value
  bool positional = false;
  std::string_view default_value;   // decimal text; empty: none
};

struct OptionDecl : OptionText {
  ValueKind kind = ValueKind::Text;
  bool required = false;
};

struct CommandDecl {
  std::string_view name;
  std::string about;
  bool hidden = false;  // parsed, but left out of the help's command list
  std::vector<OptionDecl> options;
  std::vector<CommandDecl> subcommands;  // when not empty, one of them is required
  // A command without subcommands: its record, each option's values in its field.
  std::function<base::Result<CliCommand>(const MatchedValues&)> build;
};

// The whole tree, built once.
const CommandDecl& command_tree();

// "--no-sandbox" for "no_sandbox".
std::string long_option(std::string_view id);
// "NO_SANDBOX" for "no_sandbox": the value name the help shows.
std::string value_name(std::string_view id);

}  // namespace mvd::cli

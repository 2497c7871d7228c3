#pragma once
// The systemd unit of a service: its text, and the command line in systemd's quoting.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_manager.h"

namespace mvd::platform {

// One word of an ExecStart= line as systemd reads it back: "%" and "$" doubled (they
// start specifiers and variables), and the word in double quotes with C escapes when it
// holds white space, quotes, backslashes or control characters, or is empty.
std::string systemd_quote(std::string_view word);

// What the installer decides about a unit, kept between its separate calls.
struct UnitModel {
  std::string display_name;
  std::string description;
  std::optional<std::string> exec_start;  // the ExecStart= value, already quoted
  std::optional<FailureActions> failure_actions;
};

// The executable word of an ExecStart= line. systemd expands specifiers in it ("%"
// doubled) but not variables ("$" stays single: "$$" would be taken literally), reads
// double quotes around it (blanks, ";"), and refuses a program whose path holds a double
// quote, a single quote, a backslash or a control character however it is written. Error:
// such a path, naming the character.
base::Result<std::string> systemd_quote_executable(std::string_view path);

// "{path} service" quoted word by word. Error: the path is not absolute, or systemd would
// refuse it as a program's path.
base::Result<std::string> exec_start_of(const ServiceConfig& config);

std::string render_unit(const UnitModel& model);

// The model of a unit text this program wrote (Description= and ExecStart= are kept;
// the restart settings are written afresh from what the installer says).
UnitModel read_unit(std::string_view text);

}  // namespace mvd::platform

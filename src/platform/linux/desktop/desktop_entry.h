#pragma once
// Desktop entry files (.desktop) of the XDG menu: the keys of the [Desktop Entry] group
// and the Exec line split into a program and its arguments.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvd::platform::linux_desktop {

// The [Desktop Entry] group's keys with their values unescaped (\s \n \t \r \\);
// localised keys such as Name[de] are kept under their full name.
std::map<std::string, std::string> read_desktop_entry(std::string_view text);

// The Exec value as arguments: quoted arguments with their \" \` \$ \\ escapes, field
// codes (%f, %U, ...) dropped and %% made a percent sign. Nothing when the quoting is
// broken or no program is left.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// Arguments joined into one command line that the worker's Windows-style splitter gives
// back unchanged.
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace mvd::platform::linux_desktop

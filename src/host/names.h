#pragma once
// The names and places of an installed runner, shared by the service host, the installer
// and the uninstaller.

#include <string_view>

namespace mvd::host {

inline constexpr std::string_view kServiceName = "marovindale-agent";
inline constexpr std::string_view kDisplayName = "Marovindale Agent";
inline constexpr std::string_view kServiceDescription =
    "Runs Marovindale journeys: browser journeys in headless Chromium, desktop journeys in the runner account's "
    "session.";
// The argument the service manager starts the installed executable with.
inline constexpr std::string_view kServiceArgument = "service";

// The program folder's name under the machine's program-files folder, and the installed
// executable in it.
inline constexpr std::string_view kProgramFolder = "Marovindale";
inline constexpr std::string_view kExecutableName = "marovindale-agent";

// Files in the state directory.
inline constexpr std::string_view kStateFile = "state.json";
inline constexpr std::string_view kEnrollmentTokenFile = "enrollment-token";
inline constexpr std::string_view kConfigFile = "agent.toml";
inline constexpr std::string_view kLogFolder = "logs";
inline constexpr std::string_view kLogFile = "agent.log";

}  // namespace mvd::host

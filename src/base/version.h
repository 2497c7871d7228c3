#pragma once
// The program's version, as the listener, the desktop worker's greeting, the user agent
// and --version tell it. Written once as literals so that every text built from them is a
// constant too.

#include <string_view>

#define MVD_AGENT_VERSION "1.0.0-rc.7"
#define MVD_AGENT_BUILD "1ffc91c7c818"

namespace mvd::base {

inline constexpr std::string_view kAgentVersion = MVD_AGENT_VERSION;
// The version with the build it came from, as --version shows it.
inline constexpr std::string_view kAgentVersionText = MVD_AGENT_VERSION " (" MVD_AGENT_BUILD ")";

}  // namespace mvd::base

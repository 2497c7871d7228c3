#pragma once
// Texts written into agent.toml as TOML string values, in the form a TOML writer picks
// by default: the plainest string kind that can hold the text.

#include <string>
#include <string_view>
#include <vector>

namespace mvd::host {

std::string toml_quote(std::string_view text);

// The comma-separated list split at every ",", each item trimmed of white space, empty
// items dropped, the rest quoted by toml_quote, in order.
std::vector<std::string> quote_desktop_apps(std::string_view text);

}  // namespace mvd::host

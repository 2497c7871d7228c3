#pragma once
// The automatic logon of the desktop user at boot: the password checked and kept as the
// system's private data, the logon values set; and switched off again.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/machine.h"

namespace mvd::host {

inline constexpr std::string_view kWinlogonKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
inline constexpr std::string_view kPasswordKey = "DefaultPassword";

// The account name of "domain\name" (the whole text without a backslash).
std::string_view account_name_of(std::string_view desktop_user);

// Checks the password of the desktop user and makes the machine log the account on at
// boot. Every failure ends it; what was written before stays.
base::Result<void> set_up_autologon(Machine& machine, std::string_view desktop_user, std::string_view domain);

// Switches the automatic logon off again when install set it up for a configured desktop
// user; `config` is the installed agent.toml.
base::Result<void> revert_autologon(Machine& machine, const std::filesystem::path& config);

}  // namespace mvd::host

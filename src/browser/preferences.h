#pragma once
// The preferences a new browser profile starts with, written before the browser first
// reads its profile.

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/service_account.h"

namespace mvd::browser {

// Writes the profile's "Default/Preferences" (private to its owner, and given to the
// browser's account when it runs under one). The error is the failed step's message.
base::Result<void> write_profile_preferences(const std::string& profile_dir,
                                             const std::optional<platform::ServiceAccount>& account);

}  // namespace mvd::browser

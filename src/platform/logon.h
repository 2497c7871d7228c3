#pragma once
// Checking that an account can log on interactively with a password, without keeping the
// logon.

#include <memory>
#include <string_view>

#include "base/result.h"

namespace mvd::platform {

class LogonCheck {
 public:
  virtual ~LogonCheck() = default;
  // Error: the system's reason the logon was refused.
  virtual base::Result<void> check(std::string_view account, std::string_view domain,
                                   std::string_view password) const = 0;
};

std::unique_ptr<LogonCheck> machine_logon_check();

}  // namespace mvd::platform

#pragma once
// Logon checks against passwords a test sets, recording each attempt.

#include <map>
#include <string>
#include <vector>

#include "platform/logon.h"

namespace mvd::platform::fake {

class FakeLogonCheck final : public LogonCheck {
 public:
  // "domain\account" to its password.
  std::map<std::string, std::string> passwords;
  mutable std::vector<std::string> attempts;  // "domain\account"

  base::Result<void> check(std::string_view account, std::string_view domain,
                           std::string_view password) const override {
    const std::string who = std::string(domain) + "\\" + std::string(account);
    attempts.push_back(who);
    auto found = passwords.find(who);
    if (found == passwords.end() || found->second != password) {
      return base::fail("The user name or password is incorrect.");
    }
    return base::ok();
  }
};

}  // namespace mvd::platform::fake

#pragma once
// The machine as a test describes it: rights, accounts, the running executable; folders
// it protects are recorded.

#include <map>
#include <string>
#include <vector>

#include "platform/host.h"

namespace mvd::platform::fake {

class FakeHost final : public Host {
 public:
  bool elevated = true;
  // Account name (as given) to its domain; others are unknown.
  std::map<std::string, std::string, std::less<>> accounts;
  std::filesystem::path executable;
  mutable std::vector<std::filesystem::path> protected_folders;

  bool is_elevated() const override { return elevated; }
  base::Result<std::string> account_domain(std::string_view account) const override {
    auto found = accounts.find(account);
    if (found == accounts.end()) return base::fail("No mapping between account names and security IDs was done.");
    return found->second;
  }
  base::Result<std::filesystem::path> current_executable() const override { return executable; }
  base::Result<void> protect_folder(const std::filesystem::path& folder) const override {
    protected_folders.push_back(folder);
    return base::ok();
  }
};

}  // namespace mvd::platform::fake

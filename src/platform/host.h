#pragma once
// What the program needs of the machine itself: its name, who this process runs as,
// whether the caller holds full rights, who an account is, where the running program
// lies, and a folder closed to everyone but the system and administrators.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mvd::platform {

class Host {
 public:
  virtual ~Host() = default;
  // Whether this process runs with administrator rights.
  virtual bool is_elevated() const = 0;
  // The domain of a local or domain account ("name" or "domain\name"). Error: the
  // system's reason.
  virtual base::Result<std::string> account_domain(std::string_view account) const = 0;
  // The path of the running executable.
  virtual base::Result<std::filesystem::path> current_executable() const = 0;
  // Closes the folder, and what it already holds, to everyone but the system account and
  // administrators; new files in it are created closed by their writers.
  virtual base::Result<void> protect_folder(const std::filesystem::path& folder) const = 0;
};

std::unique_ptr<Host> machine_host();

// The computer's name, valid UTF-8; empty when the system gives none.
std::string host_name();

// The account this process runs as, "domain\name" where the system names a domain, else the
// name alone; empty when neither is known. On Linux: the effective user's name from the
// account database, with this computer's name as the domain.
std::string current_user_name();

// The effective user's name from the account database; empty when it has no entry.
std::string effective_account_name();

// A local account's name as sessions and the desktop worker show it: "{host}\{name}", or the
// name alone when the computer has no name. Empty for an empty name.
std::string local_account_name(std::string_view name);

// The name alone of the account this process runs as; empty when unknown.
std::string current_account_name();

// Whether this process runs as the built-in system account, whose profile folder ends in
// "\system32\config\systemprofile" (compared ignoring ASCII case).
bool is_local_system();
bool is_local_system(const std::optional<std::string>& user_profile);

}  // namespace mvd::platform

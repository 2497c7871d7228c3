#pragma once
// Starting a program under the unprivileged account that stands in for a service
// account. A runner that runs with full rights (as root here) does not hand them to the
// browser: the browser runs under this account with a minimal environment, and only its
// standard streams are inherited.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "base/process/child.h"
#include "base/result.h"

namespace mvd::platform {

struct ServiceAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// The account used when none is configured.
inline constexpr std::string_view kDefaultServiceAccount = "nobody";

// The account configured for this machine (MAROVINDALE_SERVICE_ACCOUNT when it is set and
// not empty), else kDefaultServiceAccount.
std::string service_account_name();

// Whether the runner itself runs with full rights (the stand-in for the system account).
bool running_as_system();

// Errors: "unknown account {name}".
base::Result<ServiceAccount> lookup_account(const std::string& name);

// The temporary folder of the service account: the one configured for the machine
// (MAROVINDALE_SERVICE_TMPDIR when it is set and not empty), else the system's shared one,
// whatever the runner's own TMPDIR says, because the account must be able to reach it.
std::string service_temp_dir();

// Makes `path` (a directory the runner created) the account's own.
base::Result<void> give_to_account(const std::string& path, const ServiceAccount& account);

// Starts the program of `options` under the account, from a minimal environment (PATH,
// HOME, USER, LOGNAME, LANG) to which `options.env` adds, with nothing else of the
// runner's inherited. The child is killed when the returned Child goes.
base::Result<base::Child> spawn_as_account(const ServiceAccount& account, base::ChildOptions options);

}  // namespace mvd::platform

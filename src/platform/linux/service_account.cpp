/*
 * Resolves the account that service processes run under and starts processes as that account. The
 * name comes from the environment or a default, and the ids and home come from the password
 * database. The spawn replaces the environment with a small fixed set.
 */
#include "platform/service_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/process/fd.h"

namespace mvd::platform {

// Only an effective user id of 0 counts.
bool running_as_system() { return ::geteuid() == 0; }

std::string service_account_name() {
  const char* configured = std::getenv("MAROVINDALE_SERVICE_ACCOUNT");
  // An empty variable counts as unset.
  return configured && *configured ? configured : std::string(kDefaultServiceAccount);
}

base::Result<ServiceAccount> lookup_account(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // A lookup error and the lack of an entry give the same message. A missing home becomes "/".
  if (error != 0 || found == nullptr) return base::fail("unknown account " + name);
  return ServiceAccount{name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : "/"};
}

std::string service_temp_dir() {
  const char* configured = std::getenv("MAROVINDALE_SERVICE_TMPDIR");
  return configured && *configured ? configured : "/tmp";
}

base::Result<void> give_to_account(const std::string& path, const ServiceAccount& account) {
  if (::chown(path.c_str(), account.uid, account.gid) != 0) return base::fail(base::os_error_text(errno));
  return base::ok();
}

base::Result<base::Child> spawn_as_account(const ServiceAccount& account, base::ChildOptions options) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", account.home},
      {"USER", account.name},
      {"LOGNAME", account.name},
      {"LANG", "C.UTF-8"},
  };
  // The caller's variables override these defaults. clear_env keeps the rest of this process's
  // environment out, and the groups list is emptied before the spawn.
  for (auto& [key, value] : options.env) env[key] = std::move(value);
  options.env = std::move(env);
  options.clear_env = true;
  options.uid = account.uid;
  options.gid = account.gid;
  options.groups.clear();
  return base::Child::spawn(options);
}

}  // namespace mvd::platform

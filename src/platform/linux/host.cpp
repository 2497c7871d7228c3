#include "platform/host.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <vector>

#include "base/env.h"
#include "base/os_error.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::platform {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Owner root (user and group) and the mode; links are changed, never followed.
base::Result<void> close_entry(const fs::path& path, mode_t mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return base::fail(path.string() + ": " + base::last_os_error_text());
  if ((info.st_uid != 0 || info.st_gid != 0) && ::lchown(path.c_str(), 0, 0) != 0) {
    return base::fail(path.string() + ": " + base::last_os_error_text());
  }
  if (S_ISLNK(info.st_mode)) return base::ok();
  if ((info.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0) {
    return base::fail(path.string() + ": " + base::last_os_error_text());
  }
  return base::ok();
}

class LinuxHost final : public Host {
 public:
  bool is_elevated() const override { return ::geteuid() == 0; }

  base::Result<std::string> account_domain(std::string_view account) const override {
    const auto slash = account.rfind('\\');
    const std::string name(slash == std::string_view::npos ? account : account.substr(slash + 1));
    std::string domain = host_name();
    if (domain.empty()) domain = "localhost";
    // Only this computer's own accounts exist here; its name is their domain.
    if (slash != std::string_view::npos) {
      const auto given = account.substr(0, slash);
      if (given != "." && base::ascii_lower(given) != base::ascii_lower(domain)) {
        return base::fail("no such domain: only the accounts of " + domain + " are known here");
      }
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0) return base::fail(base::os_error_text(error));
    if (found == nullptr || name.empty()) return base::fail("no such account in the user database");
    return domain;
  }

  base::Result<fs::path> current_executable() const override {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return base::fail(base::os_error_text(ec.value()));
    return path;
  }

  base::Result<void> protect_folder(const fs::path& folder) const override {
    MVD_TRY(close_entry(folder, kFolderMode));
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const bool is_folder = it->is_directory(ec) && !it->is_symlink(ec);
      MVD_TRY(close_entry(it->path(), is_folder ? kFolderMode : kFileMode));
    }
    if (ec) return base::fail(folder.string() + ": " + base::os_error_text(ec.value()));
    return base::ok();
  }
};

}  // namespace

std::unique_ptr<Host> machine_host() { return std::make_unique<LinuxHost>(); }

std::string host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer) != 0) return {};
  buffer[HOST_NAME_MAX] = '\0';
  return base::make_valid_utf8(buffer);
}

// The variables the service manager and a logon set for the account, the Windows names
// first so that a configured environment speaks for itself.
std::string current_account_name() {
  return base::env_text("USERNAME").value_or(base::env_text("USER").value_or(""));
}

std::string effective_account_name() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return base::make_valid_utf8(found->pw_name);
}

std::string local_account_name(std::string_view name) {
  if (name.empty()) return {};
  const auto domain = host_name();
  return domain.empty() ? std::string(name) : domain + "\\" + std::string(name);
}

std::string current_user_name() { return local_account_name(effective_account_name()); }

bool is_local_system(const std::optional<std::string>& user_profile) {
  static constexpr std::string_view suffix = "\\system32\\config\\systemprofile";
  if (!user_profile) return false;
  const auto lowered = base::ascii_lower(*user_profile);
  return lowered.ends_with(suffix);
}

bool is_local_system() { return is_local_system(base::env_text("USERPROFILE")); }

}  // namespace mvd::platform

#include "platform/host.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/os_error.h"
#include "base/unicode.h"

namespace mvd::platform {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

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
    const std::string domain = host_name();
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

}  // namespace mvd::platform

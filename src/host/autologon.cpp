#include "host/autologon.h"

#include <cstdlib>

#include "base/file.h"
#include "base/utf8.h"
#include "runner/config/file.h"

namespace mvd::host {

namespace {

constexpr const char* kPasswordVariable = "MAROVINDALE_DESKTOP_PASSWORD";
constexpr const char* kKeepVariable = "MAROVINDALE_KEEP_AUTOLOGON";

base::Result<void> set_winlogon_value(Machine& machine, std::string_view value, std::string_view text) {
  auto written = machine.registry.write_string(kWinlogonKey, value, text);
  if (!written) return base::fail("registry " + std::string(value) + ": " + written.error().message);
  return base::ok();
}

base::Result<void> store_autologon_password(Machine& machine, std::optional<std::string_view> password) {
  auto opened = machine.private_data.open();
  if (!opened) return base::fail("LSA policy: " + opened.error().message);
  auto stored = machine.private_data.store(kPasswordKey, password);
  if (!stored) return base::fail("LSA secret: " + stored.error().message);
  return base::ok();
}

// Whether the installed configuration names a desktop user: the file read as TOML, so
// that a comment or another key's value that merely holds the words does not count.
bool configures_desktop_user(const std::filesystem::path& config) {
  auto text = base::read_utf8_file(config);
  if (!text) return false;
  auto file = runner::parse_file_config(*text);
  return file && file->desktop_user.has_value();
}

}  // namespace

std::string_view account_name_of(std::string_view desktop_user) {
  const auto slash = desktop_user.rfind('\\');
  return slash == std::string_view::npos ? desktop_user : desktop_user.substr(slash + 1);
}

base::Result<void> set_up_autologon(Machine& machine, std::string_view desktop_user, std::string_view domain) {
  const auto account = account_name_of(desktop_user);
  std::string password;
  const char* from_env = std::getenv(kPasswordVariable);
  if (from_env != nullptr && base::is_valid_utf8(from_env)) {
    password = from_env;
  } else {
    auto answer = machine.read_secret("Password of " + std::string(domain) + "\\" + std::string(account) +
                                      " (for its autologon): ");
    if (!answer) return std::move(answer).error();
    password = std::move(*answer);
  }

  // A wrong password stops here, before anything of the logon is changed.
  auto checked = machine.logon.check(account, domain, password);
  if (!checked) {
    return base::fail("logging " + std::string(domain) + "\\" + std::string(account) +
                      " on failed: " + checked.error().message);
  }
  MVD_TRY(store_autologon_password(machine, password));
  // A clear-text password from an earlier set-up must not stay behind.
  (void)machine.registry.delete_value(kWinlogonKey, kPasswordKey);
  MVD_TRY(set_winlogon_value(machine, "DefaultUserName", account));
  MVD_TRY(set_winlogon_value(machine, "DefaultDomainName", domain));
  MVD_TRY(set_winlogon_value(machine, "AutoAdminLogon", "1"));
  machine.err << "autologon: " << domain << "\\" << account << " is logged on at boot (the password is an LSA secret)\n";
  return base::ok();
}

base::Result<void> revert_autologon(Machine& machine, const std::filesystem::path& config) {
  if (std::getenv(kKeepVariable) != nullptr) return base::ok();
  std::error_code ec;
  if (!std::filesystem::exists(config, ec)) return base::ok();
  if (!configures_desktop_user(config)) return base::ok();
  // Only a logon that install set up is switched off: its password is in the private data.
  if (!machine.private_data.holds(kPasswordKey)) return base::ok();
  MVD_TRY(set_winlogon_value(machine, "AutoAdminLogon", "0"));
  (void)store_autologon_password(machine, std::nullopt);
  machine.out << "autologon is off\n";
  return base::ok();
}

}  // namespace mvd::host

#pragma once
// What `install` takes from the command line.

#include <filesystem>
#include <optional>
#include <string>

namespace mvd::host {

struct InstallArgs {
  std::string server_url;
  std::optional<std::filesystem::path> enrollment_token_file;
  std::optional<std::string> desktop_user;
  std::optional<std::string> desktop_apps;  // one text; the installer splits it
  bool autologon = false;
  bool explore = false;
  std::optional<std::filesystem::path> ca_cert;
  std::optional<std::filesystem::path> client_cert;
  std::optional<std::filesystem::path> client_key;
  bool force = false;
};

}  // namespace mvd::host

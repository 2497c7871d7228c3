#pragma once
// Startable apps of a Linux desktop: the desktop entries of the XDG applications folders
// (the user's first, then the system's) stand for Start Menu shortcuts. Linux has no
// registered app paths and no packaged apps.

#include "platform/desktop/app_sources.h"

namespace mvd::platform::linux_desktop {

class XdgApps final : public desktop::AppSources {
 public:
  // Entries that NoDisplay or Hidden keep out are skipped, and an entry hides every
  // later one with the same desktop file id. Exec's program is resolved on PATH.
  std::vector<desktop::ShortcutFind> shortcuts() override;
  std::vector<desktop::AppPathFind> app_paths() override { return {}; }
  std::vector<desktop::PackagedFind> packaged() override { return {}; }
  std::optional<std::string> file_description(const std::string&) override { return std::nullopt; }
  bool is_program(const std::string& path) override;
  bool is_file(const std::string& path) override;
  bool is_directory(const std::string& path) override;
  std::optional<std::string> environment(const std::string& name) override;
};

// The applications folders in the order of precedence.
std::vector<std::string> xdg_application_dirs();

}  // namespace mvd::platform::linux_desktop

#pragma once
// The service manager on Linux: systemd. A service is a unit file in the unit folder;
// systemctl, called by its absolute path, reloads, enables, starts, stops and disables it.
// Where systemd is not running, the unit is still written and enabled on disk, and only
// starting it fails.

#include <filesystem>
#include <memory>

#include "platform/service_manager.h"

namespace mvd::platform {

struct SystemdPlaces {
  std::filesystem::path unit_dir = "/etc/systemd/system";
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  // Present exactly when systemd runs as the system's service manager.
  std::filesystem::path running_marker = "/run/systemd/system";
};

std::unique_ptr<ServiceManager> systemd_service_manager(SystemdPlaces places);

}  // namespace mvd::platform

#pragma once
// Processes of a Linux desktop: started as owned children, listed from /proc, and held
// through pidfds so that a reused process id never reaches a stranger.

#include "platform/desktop/processes.h"

namespace mvd::platform::linux_desktop {

class ProcProcesses final : public desktop::Processes {
 public:
  base::Result<std::unique_ptr<desktop::Process>> start(const desktop::LaunchSpec& spec) override;
  base::Result<std::unique_ptr<desktop::Process>> activate_packaged(const std::string& app_id) override;
  std::vector<std::unique_ptr<desktop::Process>> list() override;
};

}  // namespace mvd::platform::linux_desktop

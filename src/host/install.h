#pragma once
// `install`: puts the runner in place and registers it as the service, or upgrades an
// installation in place.

#include "base/result.h"
#include "host/install_args.h"
#include "host/machine.h"

namespace mvd::host {

// The first failure ends the run with its error; what was done before it stays done.
base::Result<void> install_agent(const InstallArgs& args, Machine& machine);

}  // namespace mvd::host

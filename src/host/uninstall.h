#pragma once
// `uninstall`: removes what `install` set up; with `purge` the state directory too.

#include "base/result.h"
#include "host/machine.h"

namespace mvd::host {

base::Result<void> uninstall_agent(bool purge, Machine& machine);

}  // namespace mvd::host

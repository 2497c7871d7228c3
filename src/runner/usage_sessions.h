#pragma once
// The sessions usage workers run in: the machine's user sessions, each worker started
// inside its session under the session's user, the way the service starts its desktop
// worker.

#include <memory>

#include "platform/sessions.h"
#include "usage/web_sampler.h"

namespace mvd::runner {

std::shared_ptr<usage::WorkerSessions> session_workers(std::shared_ptr<platform::Sessions> sessions);

}  // namespace mvd::runner

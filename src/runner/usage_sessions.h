#pragma once
// The sessions usage workers run in. Until the runner has the machine's user sessions,
// the one session it can vouch for is its own graphical session: the worker then runs
// beside the runner, under the same account.

#include <memory>

#include "usage/web_sampler.h"

namespace mvd::runner {

std::shared_ptr<usage::WorkerSessions> own_session_workers();

}  // namespace mvd::runner

#pragma once
// Runs a journey's script against an open surface and turns everything that happens
// into the run's result: the runner's own operations, surface operations raced
// against the deadline, the engine thread's end, unreached steps and redaction.

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "base/time.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"

namespace mvd::journey {

class RunState;
class SurfaceOperations;
struct RunnableJourney;

// After the deadline the loop still waits this long for the script to stop on its own.
inline constexpr std::chrono::seconds kClosingGrace{15};
// Then at most this long for the engine thread.
inline constexpr std::chrono::seconds kEngineJoinLimit{5};

// Runs in a task on a strand (base::spawn_task): its races against deadlines need the
// two halves of each race to complete in order. `run_start` is an instant of the state's
// clock, on which every wait and duration of the run is read.
boost::asio::awaitable<RunResult> serve_script(RunResult result, base::MonoTime run_start, SurfaceOperations& surface,
                                               std::shared_ptr<RunState> state, const RunnableJourney& journey,
                                               const RunOptions& options, bool navigate_first);

}  // namespace mvd::journey

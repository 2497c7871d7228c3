#pragma once
// Manual runs: a deployed journey run once, now, because the platform asked for it with a
// "run" exploration request. It shares the journey's running flag, the run slots and the
// engines with the scheduled runs, posts its own result at once (queueing it only when
// that fails) and answers with a short summary.

#include <chrono>
#include <memory>

#include "base/json.h"
#include "explore/explorer.h"
#include "listener/explore_records.h"
#include "runner/results_post.h"
#include "runner/scheduler.h"

namespace mvd::runner {

// The job runner the exploration state holds on a runner; each call is independent.
explore::JobRunner make_job_runner(UploadResults upload, std::shared_ptr<Scheduler> scheduler);

// Never fails: every problem is an answer {"error": …} or a run answer
// {"duration_ms", "message", "result", "run_id"}.
base::Awaitable<base::Json> run_manual_job(UploadResults upload, std::shared_ptr<Scheduler> scheduler,
                                           listener::ExploreRequest request);

}  // namespace mvd::runner

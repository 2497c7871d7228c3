#pragma once
// A trial run: a journey run once on request with evidence at every step, its result
// handed back rather than posted, keeping every snapshot but only the last screenshot.

#include "base/async/runtime.h"
#include "journey/model/run_options.h"
#include "journey/model/run_result.h"
#include "journey/model/runnable.h"
#include "journey/run/runner.h"

namespace mvd::explore {

journey::RunOptions trial_run_options();

// Never fails: every problem of the run is the result's outcome and message.
base::Awaitable<journey::RunResult> run_trial(journey::RunEngine& engine, const journey::RunnableJourney& journey,
                                              base::TimeSource& time);

// Drops every screenshot but the last one and renumbers the steps' evidence indexes.
void keep_last_screenshot(journey::RunResult& result);

}  // namespace mvd::explore

#pragma once
// `journey run`: runs one journey file once on this computer, without enrollment,
// listener or schedule, prints the summary, writes the result folder when asked, and
// gives the exit status of the outcome.

#include <iostream>
#include <optional>
#include <string>

#include "base/async/runtime.h"
#include "desktop/session_start.h"
#include "journey/model/run_options.h"
#include "local/chromium_options.h"
#include "local/load.h"
#include "local/run_args.h"

namespace mvd::local {

// The limits every run has, the step to stop after, and full evidence exactly when the
// result goes to a folder.
journey::RunOptions local_run_options(const std::optional<std::string>& step, bool to_folder);

// The command body. Runs its asynchronous part on `runtime` while the calling thread
// waits; returns the exit status: the run's (0 passed, 1 failed, 2 error), 2 when the
// engine or the result folder fails, 3 when the file does not load, and 128 with the
// signal's number when SIGINT or SIGTERM ends it (the browser and its folders gone first).
// A desktop journey runs on a worker started in this session (`desktop` says how).
int run_local_journey(const JourneyRunArgs& args, const base::Executor& runtime, const SpecFileLoader& loader,
                      std::ostream& out = std::cout, std::ostream& err = std::cerr,
                      const desktop::DesktopWorkerSetup& desktop = {});

}  // namespace mvd::local

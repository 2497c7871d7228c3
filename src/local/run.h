#pragma once
// `journey run`: runs one journey file once on this computer, without enrollment,
// listener or schedule, prints the summary, writes the result folder when asked, and
// gives the exit status of the outcome.

#include <iostream>
#include <optional>
#include <string>

#include "agent/cli.h"
#include "agent/engines.h"
#include "agent/local_journey.h"
#include "base/async/runtime.h"
#include "journey/browser.h"
#include "journey/run_options.h"

namespace mvd::agent {

// The limits every run has, the step to stop after, and full evidence exactly when the
// result goes to a folder.
journey::RunOptions local_run_options(const std::optional<std::string>& step, bool to_folder);

// The browser as `journey run` launches it: the given executable (else found), no extra
// arguments, shown with --headed, without its sandbox with --no-sandbox.
journey::ChromiumOptions local_chromium_options(const cli::JourneyRunArgs& args);

// The command body. Runs its asynchronous part on `runtime` while the calling thread
// waits; returns the exit status: the run's (0 passed, 1 failed, 2 error), 2 when the
// engine or the result folder fails, 3 when the file does not load.
// A desktop journey runs on a worker started in this session (`desktop` says how).
int run_local_journey(const cli::JourneyRunArgs& args, const base::Executor& runtime, const SpecFileLoader& loader,
                      std::ostream& out = std::cout, std::ostream& err = std::cerr,
                      const DesktopWorkerSetup& desktop = {});

}  // namespace mvd::agent

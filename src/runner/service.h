#pragma once
// The body of the runner: its identity with the listener (stored, from the environment,
// or by enrolling), the results poster, the configuration it applied last, and then one
// check-in after another, pulling and applying a new configuration whenever the listener
// names one. Every failure after the API client exists is logged and waited out.

#include <chrono>
#include <functional>
#include <memory>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "base/result.h"
#include "runner/config/run_config.h"
#include "runner/engines.h"
#include "runner/scheduler.h"

namespace mvd::runner {

// The runner-token marker that an identity from the environment must begin with.
inline constexpr std::string_view kRunnerTokenPrefix = "mvr_";

// What the loop runs journeys with; tests put engines without a real browser here.
struct ServiceEngines {
  std::function<std::shared_ptr<Engines>(base::Executor, const RunConfig&)> make_engines;
  BrowserJourneyRun run_browser;
};

// The engines of a real runner: a Chromium-family browser.
ServiceEngines chromium_service_engines();

// Before a check-in, while the desktop user's session is usable, its worker is started,
// so that the report carries the worker's own view and the first desktop run finds it
// ready; a failed start is a warning, and the desktop state is read again either way.
base::Awaitable<void> warm_up_desktop(Engines& engines);

// Ends when it completes: the stop request of the service's host or a test.
using StopWait = std::function<base::Awaitable<void>()>;

// How long the last post after a stop may take; the service has to be gone soon after.
inline constexpr auto kFinalPostLimit = std::chrono::seconds(3);

// Runs until the stop wait ends (or the caller drops it); then stops scheduling, gives the
// queued results one last post of at most kFinalPostLimit and ends with success. Ends
// early only with the error of building the API client. Without a stop wait of its own,
// it stops on SIGTERM or SIGINT. Results not acknowledged and the dropped count are
// kept in the state directory and taken up again at the next start with the same
// listener; a start with another one sets them aside (listener_move.h). Every wait of the
// loop, its scheduler and its exploration poll is timed on `time`, which must outlive it.
base::Awaitable<base::Result<void>> run_service(RunConfig config, ServiceEngines engines, StopWait stop,
                                                base::TimeSource& time = base::real_time());
base::Awaitable<base::Result<void>> run_service(RunConfig config, ServiceEngines engines);

}  // namespace mvd::runner

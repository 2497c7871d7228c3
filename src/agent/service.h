#pragma once
// The body of the runner: its identity with the listener (stored, from the environment,
// or by enrolling), the results poster, the configuration it applied last, and then one
// check-in after another, pulling and applying a new configuration whenever the listener
// names one. Every failure after the API client exists is logged and waited out.

#include <functional>
#include <memory>

#include "agent/config_run.h"
#include "agent/engines.h"
#include "agent/scheduler.h"
#include "base/async/runtime.h"
#include "base/result.h"

namespace mvd::agent {

// The runner-token marker that an identity from the environment must begin with.
inline constexpr std::string_view kRunnerTokenPrefix = "mvr_";

// What the loop runs journeys with; tests put engines without a real browser here.
struct ServiceEngines {
  std::function<std::shared_ptr<Engines>(base::Executor, const RunConfig&)> make_engines;
  BrowserJourneyRun run_browser;
};

// The engines of a real runner: a Chromium-family browser.
ServiceEngines chromium_service_engines();

// Runs until the caller drops it; ends only with the error of building the API client.
base::Awaitable<base::Result<void>> run_service(RunConfig config, ServiceEngines engines);
base::Awaitable<base::Result<void>> run_service(RunConfig config);

}  // namespace mvd::agent

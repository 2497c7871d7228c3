#pragma once
// The runner's engines over a real Chromium-family browser: the launcher the browser
// engine uses, and the browser run that opens each run's page on the shared browser.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/chromium.h"
#include "runner/engines.h"
#include "runner/scheduler.h"

namespace mvd::runner {

std::shared_ptr<Engines> make_chromium_engines(base::Executor executor, browser::ChromiumOptions chromium,
                                               std::uint32_t concurrency, DesktopUser desktop_user,
                                               std::vector<std::string> desktop_apps);

// Runs a browser journey on a browser the engines above started.
BrowserJourneyRun chromium_journey_run();

}  // namespace mvd::runner

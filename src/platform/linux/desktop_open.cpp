#include <cstdlib>

#include "platform/desktop/desktop.h"
#include "platform/sim/desktop/sim_desktop.h"

namespace mvd::platform::desktop {

base::Result<std::unique_ptr<Desktop>> open_desktop() {
  const char* scenario = std::getenv(kScenarioVariable);
  if (scenario && *scenario) {
    auto sim = sim::SimDesktop::from_file(scenario);
    if (!sim) return std::move(sim).error();
    return std::unique_ptr<Desktop>(std::move(*sim));
  }
  return base::fail("this build cannot automate the desktop of this machine yet");
}

}  // namespace mvd::platform::desktop

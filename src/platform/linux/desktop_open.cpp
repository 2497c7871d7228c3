#include <cstdlib>

#include "platform/desktop/desktop.h"
#include "platform/linux/desktop/linux_desktop.h"
#include "platform/sim/desktop/sim_desktop.h"

namespace mvd::platform::desktop {

base::Result<std::unique_ptr<Desktop>> open_desktop() {
  const char* scenario = std::getenv(kScenarioVariable);
  if (scenario && *scenario) {
    MVD_TRY_LET(sim, sim::SimDesktop::from_file(scenario));
    return std::unique_ptr<Desktop>(std::move(sim));
  }
  auto real = linux_desktop::open_x11_desktop();
  if (!real) return base::fail("this machine's desktop cannot be automated: " + real.error().message);
  return std::move(*real);
}

}  // namespace mvd::platform::desktop

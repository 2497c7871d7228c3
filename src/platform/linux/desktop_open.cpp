#include "platform/desktop/desktop.h"
#include "platform/linux/desktop/linux_desktop.h"

namespace mvd::platform::desktop {

base::Result<std::unique_ptr<Desktop>> open_desktop() {
  auto real = linux_desktop::open_x11_desktop();
  if (!real) return base::fail("this machine's desktop cannot be automated: " + real.error().message);
  return std::move(*real);
}

}  // namespace mvd::platform::desktop

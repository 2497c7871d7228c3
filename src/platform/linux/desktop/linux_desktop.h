#pragma once
// The desktop of an X11 session: windows and pixels from the X server, accessibility from
// AT-SPI2, input through XTest, recognition with Tesseract, apps from the XDG desktop
// entries and processes from /proc.

#include <memory>

#include "base/result.h"
#include "platform/desktop/desktop.h"

namespace mvd::platform::linux_desktop {

// The session's desktop when DISPLAY is reachable and the accessibility bus answers; the
// error says which of the two is missing.
base::Result<std::unique_ptr<desktop::Desktop>> open_x11_desktop();

}  // namespace mvd::platform::linux_desktop

#pragma once
// Screen pixels read from the root window of an X11 display.

#include "platform/desktop/capture.h"
#include "platform/linux/desktop/x11_connection.h"

namespace mvd::platform::linux_desktop {

class X11Screen final : public desktop::Screen {
 public:
  explicit X11Screen(X11Connection& x) : x_(x) {}
  base::Result<desktop::ScreenCapture> capture(const desktop::Rect& area) override;

 private:
  X11Connection& x_;
};

}  // namespace mvd::platform::linux_desktop

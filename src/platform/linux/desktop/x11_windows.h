#pragma once
// Top-level windows of an X11 desktop through the window manager's EWMH properties: the
// stacking list, the active window, each client's process id, name and frame, and the
// requests a pager sends to activate or close a window.

#include "platform/desktop/windows.h"
#include "platform/linux/desktop/x11_connection.h"

namespace mvd::platform::linux_desktop {

class X11Windows final : public desktop::Windows {
 public:
  explicit X11Windows(X11Connection& x) : x_(x) {}
  std::vector<desktop::WindowHandle> top_windows() override;
  std::optional<desktop::WindowInfo> window_info(desktop::WindowHandle window) override;
  desktop::WindowHandle foreground() override;
  void restore(desktop::WindowHandle window) override;
  void bring_forward(desktop::WindowHandle window) override;
  void post_close(desktop::WindowHandle window) override;
  // False while logind says the session's screen is locked.
  bool input_desktop_is_default() override;
  desktop::Rect virtual_screen() override;
  std::uint32_t current_session() override;

 private:
  bool wm_supports(const char* hint);
  // The same facts, all asked in one round trip.
  std::optional<desktop::WindowInfo> window_info_at_once(xcb_connection_t* c, desktop::WindowHandle window);
  X11Connection& x_;
};

}  // namespace mvd::platform::linux_desktop

#pragma once
// Top-level windows of the desktop, in the worker's words: their facts, which one has
// the input, bringing one forward and asking one to close.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/geometry.h"

namespace mvd::platform::desktop {

// An opaque window identity; 0 is no window.
using WindowHandle = std::uint64_t;

// The facts of one visible top-level window.
struct WindowInfo {
  std::string title;
  std::string window_class;
  std::string process_path;  // empty when it cannot be read
  std::optional<std::string> app_id;
  WindowHandle handle = 0;
  Rect rect;  // outer rectangle, frame included
  std::uint32_t process_id = 0;
  bool minimised = false;
};

// The class of pop-up menus, and of input-method windows that never count as an app's.
inline constexpr std::string_view kMenuClass = "#32768";

class Windows {
 public:
  virtual ~Windows() = default;
  // Every top-level window, top of the z-order first (visible or not).
  virtual std::vector<WindowHandle> top_windows() = 0;
  // The facts of a window that exists and is visible; nothing otherwise.
  virtual std::optional<WindowInfo> window_info(WindowHandle window) = 0;
  virtual WindowHandle foreground() = 0;
  virtual void restore(WindowHandle window) = 0;
  // Raise, focus and make foreground; whether it worked is seen through foreground().
  virtual void bring_forward(WindowHandle window) = 0;
  // Asks the window to close (its owner may refuse).
  virtual void post_close(WindowHandle window) = 0;
  // False while the session is locked or shows a secure desktop.
  virtual bool input_desktop_is_default() = 0;
  virtual Rect virtual_screen() = 0;
  // The session of this process; 0 when it cannot be told.
  virtual std::uint32_t current_session() = 0;
};

}  // namespace mvd::platform::desktop

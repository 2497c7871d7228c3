#pragma once
// The notification-area icon: the platform shows it with a tooltip and a menu that the
// worker describes, and reports which item the desktop's user chose.

#include <cstdint>
#include <string>
#include <vector>

namespace mvd::platform::desktop {

struct TrayMenuItem {
  std::uint32_t id = 0;  // 0: an inert line
  std::string text;
  bool separator = false;
  bool disabled = false;
  bool checked = false;
};

// What the icon asks of its owner, from the icon's own thread.
class TrayOwner {
 public:
  virtual ~TrayOwner() = default;
  virtual std::string tooltip() = 0;
  virtual std::vector<TrayMenuItem> menu() = 0;
  virtual void chosen(std::uint32_t id) = 0;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The icon's thread: shows the icon and serves it until remove(). Returns at once
  // when no icon can be shown.
  virtual void run(TrayOwner& owner) = 0;
  // From any thread: the tooltip changed.
  virtual void refresh() = 0;
  // From any thread: takes the icon away and makes run() return.
  virtual void remove() = 0;
};

}  // namespace mvd::platform::desktop

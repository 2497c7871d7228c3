#pragma once
// The tray icon where no notification area exists (an X11 session without a tray host,
// such as a test desktop): nothing is shown, and the menu can be driven through a named
// pipe that MAROVINDALE_DESKTOP_TRAY_CONTROL names. Each line written to it is the text
// of a menu item (ASCII case ignored), which is then chosen as if clicked.

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/desktop/tray.h"

namespace mvd::platform::linux_desktop {

class HeadlessTray final : public desktop::TrayIcon {
 public:
  // `control`: the named pipe to read menu choices from; empty for none.
  explicit HeadlessTray(std::string control);
  ~HeadlessTray() override;
  void run(desktop::TrayOwner& owner) override;
  void refresh() override {}
  void remove() override;

 private:
  std::string control_;
  int wake_ = -1;  // an eventfd that remove() signals
  std::mutex mutex_;
  std::condition_variable cv_;
  bool removed_ = false;
};

// Chooses the enabled item whose text is `line` (ASCII case and surrounding white space
// ignored); false when there is none.
bool choose_by_text(desktop::TrayOwner& owner, std::string_view line);

}  // namespace mvd::platform::linux_desktop

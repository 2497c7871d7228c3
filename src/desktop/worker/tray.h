#pragma once
// The worker's notification-area icon as a model: the status shown in its tooltip, the
// paused flag its menu toggles (while set, apps are not opened), and the stop-sharing
// choice of a paired worker, which is one line on standard error that the runner acts
// on. The icon itself is the platform's and runs on a thread of its own.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "desktop/records.h"
#include "platform/desktop/tray.h"

namespace mvd::desktop::worker {

inline constexpr std::uint32_t kPauseItem = 1001;
inline constexpr std::uint32_t kStopSharingItem = 1002;
inline constexpr std::size_t kTooltipUnits = 127;

// The longest prefix of the text that fits in `units` UTF-16 code units without
// splitting a character.
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

class Tray final : public platform::desktop::TrayOwner {
 public:
  // `write_line` writes one line (without its line feed) to standard error.
  Tray(platform::desktop::TrayIcon& icon, std::function<void(std::string_view)> write_line);
  ~Tray() override;

  // Stores the paired flag, sets the status to "idle" and starts the icon's thread; the
  // error is the system's reason when the thread cannot be started.
  base::Result<void> start(bool paired);
  void set_status(std::string status);
  bool paused() const { return paused_.load(); }
  // Takes the icon away and waits for its thread.
  void stop();

  // The full tooltip text ("Marovindale journeys: {status}{ (paused)}").
  std::string tooltip_text();
  std::string tooltip() override;  // cut to what the notification area shows
  std::vector<platform::desktop::TrayMenuItem> menu() override;
  void chosen(std::uint32_t id) override;

 private:
  platform::desktop::TrayIcon& icon_;
  std::function<void(std::string_view)> write_line_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> paired_{false};
  std::mutex mutex_;
  std::string status_;
  std::thread thread_;
};

}  // namespace mvd::desktop::worker

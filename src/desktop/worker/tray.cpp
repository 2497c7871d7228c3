/*
 * Models the worker's tray icon. The platform icon runs on a thread started by start and calls
 * tooltip, menu and chosen on this object, while the worker sets the status from its own thread.
 * The status text is guarded by a mutex; the paused and paired flags are atomics. stop, also run
 * by the destructor, removes the icon before joining its thread.
 */
#include "desktop/worker/tray.h"

#include <system_error>

#include "base/utf8.h"

namespace mvd::desktop::worker {

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
  std::size_t used = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = base::decode_utf8_at(text, next);
    // A character above U+FFFF needs a surrogate pair; with 3 units, "a😀b" counts 1, then 3, and
    // 'b' would make 4, so "a😀" is kept.
    const std::size_t need = c > 0xFFFF ? 2 : 1;
    if (used + need > units) break;
    used += need;
    pos = next;
  }
  return base::make_valid_utf8(text.substr(0, pos));
}

Tray::Tray(platform::desktop::TrayIcon& icon, std::function<void(std::string_view)> write_line)
    : icon_(icon), write_line_(std::move(write_line)) {}

Tray::~Tray() { stop(); }

base::Result<void> Tray::start(bool paired) {
  paired_ = paired;
  // The status is set before the thread starts, so the icon's first tooltip already has text.
  set_status("idle");
  try {
    thread_ = std::thread([this] { icon_.run(*this); });
  } catch (const std::system_error& e) {
    return base::fail(e.what());
  }
  return {};
}

void Tray::set_status(std::string status) {
  {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }
  icon_.refresh();
}

void Tray::stop() {
  if (!thread_.joinable()) return;
  // The icon is taken away first; the join then waits for run to return on the icon's thread.
  icon_.remove();
  thread_.join();
}

std::string Tray::tooltip_text() {
  std::string status;
  {
    std::lock_guard lock(mutex_);
    status = status_;
  }
  return "Marovindale journeys: " + status + (paused_ ? " (paused)" : "");
}

std::string Tray::tooltip() { return cut_to_utf16_units(tooltip_text(), kTooltipUnits); }

std::vector<platform::desktop::TrayMenuItem> Tray::menu() {
  std::vector<platform::desktop::TrayMenuItem> items;
  // The first entry shows the full tooltip text, not the cut one; its id 0 matches neither branch
  // of chosen, so choosing it does nothing.
  items.push_back({0, tooltip_text(), false, true, false});
  items.push_back({0, "", true, false, false});
  items.push_back({kPauseItem, "Pause journeys on this desktop", false, false, paused_.load()});
  if (paired_) items.push_back({kStopSharingItem, "Stop sharing this desktop", false, false, false});
  return items;
}

void Tray::chosen(std::uint32_t id) {
  if (id == kPauseItem) {
    paused_ = !paused_;
    icon_.refresh();
  } else if (id == kStopSharingItem) {
    // The runner reading standard error acts on this line; the worker itself keeps running.
    write_line_(kStopSharingLine);
  }
}

}  // namespace mvd::desktop::worker

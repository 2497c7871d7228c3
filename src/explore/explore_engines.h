#pragma once
// What exploration needs of the runner's engines, in its own words: the shared browser and
// a desktop worker session as run engines, the desktop apps check and the desktop permit.
// The runner's engines implement it; tests put scripted ones in its place.

#include <memory>
#include <optional>
#include <string_view>

#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "base/async/semaphore.h"
#include "base/result.h"
#include "journey/run/runner.h"
#include "listener/checkin_records.h"

namespace mvd::explore {

// A run engine; holding it keeps its browser or worker session alive.
using EngineHandle = std::shared_ptr<journey::RunEngine>;
using DesktopPermit = base::Semaphore::Permit;

class ExploreEngines {
 public:
  virtual ~ExploreEngines() = default;
  // The shared browser, started when there is none; the error is the engine's text.
  virtual base::Awaitable<base::Result<EngineHandle>> browser_engine() = 0;
  // The desktop worker session, started and greeted when there is none.
  virtual base::Awaitable<base::Result<EngineHandle>> desktop_engine() = 0;
  // "desktop_apps of this runner does not list {app}" unless the app is allowed.
  virtual base::Result<void> check_desktop_app(std::string_view app) const = 0;
  virtual std::optional<DesktopPermit> try_desktop() = 0;
  virtual base::Awaitable<std::optional<DesktopPermit>> wait_desktop(base::Clock::duration limit) = 0;
};

// What paired mode needs besides: the statuses it reports, giving the browser and the
// desktop worker back when sharing stops, and the tray's request to stop sharing.
class PairedEngines : public ExploreEngines {
 public:
  virtual listener::BrowserStatus browser_status() const = 0;
  virtual listener::DesktopStatus desktop_status() const = 0;
  // Takes the browser out of its slot and closes it when no session still holds it.
  virtual base::Awaitable<void> release_browser() = 0;
  // Takes the desktop worker session out of its slot; it ends with its last holder.
  virtual base::Awaitable<void> release_desktop() = 0;
  // Whether the desktop worker's tray asked to stop sharing this desktop.
  virtual base::Awaitable<bool> stop_sharing_requested() = 0;
};

}  // namespace mvd::explore

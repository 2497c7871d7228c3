#pragma once
// The run engines of a runner: the one shared browser, started on first use and started
// again once its DevTools connection is gone, and the desktop side (the desktop user,
// the apps desktop journeys may start, the desktop permit). Scheduled runs, manual runs,
// exploration and the check-in share one Engines by reference count.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async/clock.h"
#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "base/async/semaphore.h"
#include "base/result.h"
#include "desktop/client.h"
#include "desktop/session_start.h"
#include "explore/explore_engines.h"
#include "listener/checkin_records.h"
#include "platform/sessions.h"

namespace mvd::runner {

// Whose desktop runs desktop journeys.
struct DesktopUser {
  enum class Kind { off, current, account };
  Kind kind = Kind::off;
  std::string text;     // the reason (off) or the account name (account)
  bool paired = false;  // current only

  static DesktopUser off(std::string reason) { return {Kind::off, std::move(reason), false}; }
  static DesktopUser current(bool paired) { return {Kind::current, {}, paired}; }
  static DesktopUser account(std::string name) { return {Kind::account, std::move(name), false}; }
};

// A started browser as the engine sees it: alive until its DevTools connection closed,
// and the version it reported at launch.
class SharedBrowser {
 public:
  virtual ~SharedBrowser() = default;
  virtual bool is_alive() const = 0;
  virtual std::string version() const = 0;
  // An engine that opens pages on this browser; holding it keeps the browser. None for a
  // browser that cannot open pages (the stand-ins of tests).
  virtual std::shared_ptr<journey::RunEngine> run_engine() = 0;
  // Closes the browser in order; called by its last holder.
  virtual base::Awaitable<void> shut_down() { co_return; }
};

using BrowserHandle = std::shared_ptr<SharedBrowser>;
// Starts one browser; its error's message is the launch failure.
using BrowserLauncher = std::function<base::Awaitable<base::Result<BrowserHandle>>()>;

// After a failed launch the engine does not launch again before this pause has passed:
// the failure is handed to callers at once instead, so a browser that cannot start is not
// started again in a tight loop. The pause doubles per failure in a row, up to the cap.
inline constexpr std::uint64_t kLaunchRetryCapS = 60;

// How many runs may be opening their page on the shared browser at once. An open is a
// string of DevTools commands under a fixed limit; let every run open at once on a busy
// machine and each command waits behind all the others, so every open runs out of time
// and none starts. Runs beyond this wait their turn before their open's limit begins.
inline constexpr std::size_t kConcurrentPageOpens = 2;

class Engines final : public explore::PairedEngines {
 public:
  Engines(base::Executor executor, BrowserLauncher launcher, std::uint32_t concurrency, DesktopUser desktop_user,
          std::vector<std::string> desktop_apps, desktop::DesktopWorkerSetup desktop_setup = {});

  // The shared browser, started when there is none or its connection has closed.
  base::Awaitable<base::Result<BrowserHandle>> browser();

  listener::BrowserStatus browser_status() const override;
  listener::DesktopStatus desktop_status() const override;
  const DesktopUser& desktop_user() const { return desktop_user_; }
  const std::vector<std::string>& desktop_apps() const { return desktop_apps_; }

  // Whether `desktop_apps` lets a desktop journey start `app`: an entry "*", or one with
  // the same app slug; else "desktop_apps of this runner does not list {quoted app}".
  base::Result<void> check_desktop_app(std::string_view app) const override;
  // The desktop permit when it is free now.
  std::optional<base::Semaphore::Permit> try_desktop() override;
  // The desktop permit, waiting at most `limit` for it.
  base::Awaitable<std::optional<base::Semaphore::Permit>> wait_desktop(base::Clock::duration limit) override;
  // A turn to open a page on the shared browser (kConcurrentPageOpens at once), waiting
  // at most `limit` on `time` for it.
  base::Awaitable<std::optional<base::Semaphore::Permit>> wait_page_open(base::TimeSource& time,
                                                                        base::Clock::duration limit);

  // Exploration's view of the browser and the desktop worker.
  base::Awaitable<base::Result<explore::EngineHandle>> browser_engine() override;
  base::Awaitable<base::Result<explore::EngineHandle>> desktop_engine() override;
  base::Awaitable<void> release_browser() override;
  // Ends the shared browser now, whoever still holds it (the runner is stopping): runs
  // under way see a closed connection, and the browser's folders go.
  base::Awaitable<void> stop_browser();
  base::Awaitable<void> release_desktop() override;
  base::Awaitable<bool> stop_sharing_requested() override;
  // Reads the desktop user's session state again.
  void refresh_desktop_state();
  // The runner's desktop worker, started (and greeted) when there is none or its output
  // has ended. The error is also the desktop status message.
  base::Awaitable<base::Result<std::shared_ptr<desktop::WorkerSession>>> desktop_session();

 private:
  base::Executor executor_;
  BrowserLauncher launcher_;
  DesktopUser desktop_user_;
  std::vector<std::string> desktop_apps_;
  base::Semaphore desktop_permit_;
  base::Semaphore page_opens_;
  desktop::DesktopWorkerSetup desktop_setup_;

  base::AsyncLock desktop_session_lock_;
  std::shared_ptr<desktop::WorkerSession> desktop_session_slot_;  // under desktop_session_lock_

  base::AsyncLock browser_slot_lock_;
  BrowserHandle browser_slot_;            // under browser_slot_lock_
  std::uint32_t launch_failures_ = 0;     // under browser_slot_lock_
  base::Clock::time_point relaunch_at_{};  // under browser_slot_lock_
  std::optional<base::Error> last_launch_error_;  // under browser_slot_lock_

  mutable std::mutex status_mutex_;
  listener::BrowserStatus browser_status_;
  listener::DesktopStatus desktop_status_;
};

// Starts a worker for the desktop user: the error text is what the status shows.
base::Awaitable<base::Result<std::shared_ptr<desktop::WorkerSession>>> start_desktop_worker(
    const DesktopUser& user, const desktop::DesktopWorkerSetup& setup);

// The desktop user of the runner's engines from the configured `desktop_user`.
DesktopUser configured_desktop_user(const std::optional<std::string>& desktop_user);

}  // namespace mvd::runner

/*
 * Engines holds the runner's shared browser and desktop worker, and the permits that ration their
 * use. browser() and desktop_session() each keep one cached handle behind a coroutine lock, reuse
 * it while it is alive, and otherwise start a new one. They record the outcome in status records,
 * which browser_status() and desktop_status() copy out under status_mutex_. A failed browser
 * launch is remembered and retried only after a growing backoff. The release calls drop the cached
 * handle while work still running keeps its own reference. The permits allow one desktop user at a
 * time and kConcurrentPageOpens page opens at once.
 */
#include "runner/engines.h"

#include "journey/desktop/desktop_engine.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "desktop/app_names.h"
#include "desktop/session_start.h"
#include "platform/host.h"
#include "runner/retry.h"

namespace mvd::runner {

// The desktop permit count of 1 lets only one desktop journey hold the desktop at a time. When the
// setup gives no session source, the system's sessions are used. The desktop status starts from
// configuration only: off keeps its reason as the message, and availability is set later by
// desktop_session or refresh_desktop_state.
Engines::Engines(base::Executor executor, BrowserLauncher launcher, std::uint32_t concurrency,
                 DesktopUser desktop_user, std::vector<std::string> desktop_apps, desktop::DesktopWorkerSetup desktop_setup)
    : executor_(executor),
      launcher_(std::move(launcher)),
      desktop_user_(std::move(desktop_user)),
      desktop_apps_(std::move(desktop_apps)),
      desktop_permit_(executor, 1),
      page_opens_(executor, kConcurrentPageOpens),
      desktop_setup_(std::move(desktop_setup)),
      desktop_session_lock_(executor),
      browser_slot_lock_(executor) {
  if (!desktop_setup_.sessions) desktop_setup_.sessions = platform::system_sessions();
  browser_status_.concurrency = concurrency;
  switch (desktop_user_.kind) {
    case DesktopUser::Kind::off:
      desktop_status_.message = desktop_user_.text;
      break;
    case DesktopUser::Kind::current:
      desktop_status_.enabled = true;
      desktop_status_.user = platform::current_account_name();
      desktop_status_.apps = desktop_apps_;
      break;
    case DesktopUser::Kind::account:
      desktop_status_.enabled = true;
      desktop_status_.user = desktop_user_.text;
      desktop_status_.apps = desktop_apps_;
      break;
  }
}

base::Awaitable<base::Result<BrowserHandle>> Engines::browser() {
  // The lock is held across the launch, so callers arriving at the same time wait for one launch
  // instead of starting several browsers.
  auto guard = co_await browser_slot_lock_.lock();
  if (browser_slot_ && browser_slot_->is_alive()) co_return browser_slot_;
  browser_slot_.reset();
  // During the backoff, the stored error is returned without trying to launch.
  if (last_launch_error_ && base::Clock::now() < relaunch_at_) co_return *last_launch_error_;

  auto launched = co_await launcher_();
  if (!launched) {
    ++launch_failures_;
    // The delay grows with launch_failures_ as computed by backoff_delay, capped by
    // kLaunchRetryCapS.
    relaunch_at_ = base::Clock::now() + backoff_delay(launch_failures_, kLaunchRetryCapS);
    last_launch_error_ = launched.error();
    // status_mutex_ is a plain mutex, so it is taken only after the co_await and never held across
    // a suspension.
    std::lock_guard lock(status_mutex_);
    browser_status_.available = false;
    browser_status_.message = launched.error().message;
    co_return launched.error();
  }
  // A success resets the failure count, so the next failure waits the shortest delay again.
  launch_failures_ = 0;
  last_launch_error_.reset();
  browser_slot_ = *launched;
  {
    std::lock_guard lock(status_mutex_);
    browser_status_.available = true;
    browser_status_.version = browser_slot_->version();
    browser_status_.message.reset();
  }
  co_return browser_slot_;
}

base::Awaitable<base::Result<explore::EngineHandle>> Engines::browser_engine() {
  auto browser = co_await this->browser();
  if (!browser) co_return browser.error();
  auto engine = (*browser)->run_engine();
  // A handle that yields no run engine is refused.
  if (!engine) co_return base::fail("not a browser of this runner");
  co_return engine;
}

base::Awaitable<base::Result<explore::EngineHandle>> Engines::desktop_engine() {
  // Each call wraps the shared worker session in a new DesktopEngine.
  MVD_CO_TRY_LET(session, co_await desktop_session());
  co_return explore::EngineHandle(std::make_shared<journey::DesktopEngine>(std::move(session)));
}

base::Awaitable<void> Engines::release_browser() {
  auto guard = co_await browser_slot_lock_.lock();
  // Moving the handle out empties the slot, so the next browser() call launches a new browser.
  auto browser = std::move(browser_slot_);
  // Sessions and runs still under way keep their own reference; the last of them ends
  // the process when it lets go.
  if (browser && browser.use_count() == 1) co_await browser->shut_down();
}

base::Awaitable<void> Engines::stop_browser() {
  auto guard = co_await browser_slot_lock_.lock();
  auto browser = std::move(browser_slot_);
  // Unlike release_browser, this shuts the browser down even while other references exist.
  if (browser) co_await browser->shut_down();
}

base::Awaitable<void> Engines::release_desktop() {
  auto guard = co_await desktop_session_lock_.lock();
  // Sessions still under way keep their own reference; the worker ends with the last.
  desktop_session_slot_.reset();
}

base::Awaitable<bool> Engines::stop_sharing_requested() {
  // The tray's stop-sharing line arrives on the desktop worker's error stream.
  auto guard = co_await desktop_session_lock_.lock();
  // False when no worker session is cached.
  co_return desktop_session_slot_ && desktop_session_slot_->stop_requested();
}

listener::BrowserStatus Engines::browser_status() const {
  std::lock_guard lock(status_mutex_);
  return browser_status_;
}

listener::DesktopStatus Engines::desktop_status() const {
  std::lock_guard lock(status_mutex_);
  return desktop_status_;
}

base::Result<void> Engines::check_desktop_app(std::string_view app) const {
  const auto slug = desktop::app_slug(app);
  for (const auto& entry : desktop_apps_) {
    // Names are compared by slug, so any two names that app_slug maps to the same slug match; an
    // entry "*" admits every app.
    if (entry == "*" || desktop::app_slug(entry) == slug) return base::ok();
  }
  return base::fail("desktop_apps of this runner does not list " + base::quoted(app));
}

std::optional<base::Semaphore::Permit> Engines::try_desktop() { return desktop_permit_.try_acquire(); }

base::Awaitable<std::optional<base::Semaphore::Permit>> Engines::wait_desktop(base::Clock::duration limit) {
  // An immediately free permit is taken without consulting the clock.
  if (auto permit = desktop_permit_.try_acquire()) co_return permit;
  // A limit whose deadline the clock cannot hold means no limit.
  if (limit > base::Clock::time_point::max() - base::Clock::now()) co_return co_await desktop_permit_.acquire();
  co_return co_await desktop_permit_.acquire_for(limit);
}

base::Awaitable<std::optional<base::Semaphore::Permit>> Engines::wait_page_open(base::TimeSource& time,
                                                                                base::Clock::duration limit) {
  // Measured against the caller's time source rather than the clock, and the result is whatever
  // acquire_for yields.
  auto turn = page_opens_.acquire_for(limit, time);
  co_return co_await std::move(turn);
}

void Engines::refresh_desktop_state() {
  // Only a named account is looked up; the status for the current user or for off is left
  // unchanged.
  if (desktop_user_.kind != DesktopUser::Kind::account) return;
  const auto& account = desktop_user_.text;
  std::lock_guard lock(status_mutex_);
  // The session is looked up on every call, and available, state and message are rewritten
  // together under the lock.
  const auto found = desktop_setup_.sessions->find_user_session(account);
  auto& status = desktop_status_;
  if (!found) {
    status.available = false;
    status.state = listener::SessionState::logged_off;
    status.message = account + " is not logged on; desktop journeys need its session (autologon)";
    return;
  }
  status.session = found->id;
  switch (found->state) {
    case platform::ConnectState::active:
      // Only a lock state equal to true counts as locked; any other value counts as active.
      if (found->locked == true) {
        status.available = false;
        status.state = listener::SessionState::locked;
        status.message = "the session is locked; input does not reach apps";
      } else {
        status.available = true;
        status.state = listener::SessionState::active;
        status.message.reset();
      }
      break;
    case platform::ConnectState::disconnected:
      status.available = false;
      status.state = listener::SessionState::disconnected;
      status.message =
          "the session is disconnected (an RDP client left); nothing renders until it is connected to the console";
      break;
    case platform::ConnectState::other:
      status.available = false;
      status.state = listener::SessionState::other;
      status.message = "the session is other";
      break;
  }
}

namespace {
// The worker in this process's session, or started in the user's session.
base::Awaitable<desktop::DesktopResult<std::shared_ptr<desktop::WorkerSession>>> spawn_worker(
    const DesktopUser& user, std::uint32_t session_id, const std::string& program,
    const desktop::DesktopWorkerSetup& setup) {
  if (user.kind == DesktopUser::Kind::current) {
    // The current user's worker is spawned directly with user.paired, and the session id is not
    // used.
    co_return co_await desktop::WorkerSession::spawn(program, user.paired, setup.client);
  }
  // For an account, the worker is started inside the session found by start_desktop_worker.
  co_return co_await desktop::start_in_session(*setup.sessions, session_id, program, setup.client);
}
}  // namespace

base::Awaitable<base::Result<std::shared_ptr<desktop::WorkerSession>>> start_desktop_worker(
    const DesktopUser& user, const desktop::DesktopWorkerSetup& setup) {
  using Started = base::Result<std::shared_ptr<desktop::WorkerSession>>;
  // For off, the configured text itself becomes the error.
  if (user.kind == DesktopUser::Kind::off) co_return base::fail(user.text);
  std::uint32_t session_id = 0;
  if (user.kind == DesktopUser::Kind::account) {
    const auto found = setup.sessions->find_user_session(user.text);
    if (!found) co_return base::fail(user.text + " is not logged on; desktop journeys need its session (autologon)");
    // An account needs an active session; its id is what start_in_session is given.
    if (found->state != platform::ConnectState::active)
      co_return base::fail(fmt::format("the session of {} is not active ({})", user.text,
                                       platform::connect_state_name(found->state)));
    session_id = found->id;
  }
  MVD_CO_TRY_LET(program, desktop::worker_program(setup.program));
  auto started = co_await spawn_worker(user, session_id, program, setup);
  // The desktop error is flattened into a base error through its display text.
  if (!started) co_return base::fail(started.error().display());
  co_return Started(std::move(started.value()));
}

base::Awaitable<base::Result<std::shared_ptr<desktop::WorkerSession>>> Engines::desktop_session() {
  // The lock is held across the start, as in browser(), so only one worker is started at a time.
  auto guard = co_await desktop_session_lock_.lock();
  if (desktop_session_slot_ && desktop_session_slot_->is_alive()) co_return desktop_session_slot_;
  desktop_session_slot_.reset();
  auto started = co_await start_desktop_worker(desktop_user_, desktop_setup_);
  // Taken after the co_await, so the mutex is not held across a suspension.
  std::lock_guard lock(status_mutex_);
  if (!started) {
    desktop_status_.available = false;
    desktop_status_.message = started.error().message;
    co_return started.error();
  }
  const auto& hello = (*started)->greeting();
  // Availability follows the worker's greeting; a worker that is not interactive is still cached
  // and returned.
  desktop_status_.available = hello.interactive;
  desktop_status_.session = hello.session;
  desktop_status_.user = hello.user;
  if (hello.interactive) {
    desktop_status_.message.reset();
  } else {
    desktop_status_.message = "the session is locked or shows the secure desktop";
  }
  desktop_session_slot_ = *started;
  co_return desktop_session_slot_;
}

DesktopUser configured_desktop_user(const std::optional<std::string>& desktop_user) {
  // A set name always means a named account, never the current user; an unset name turns desktop
  // journeys off, and this reason becomes their error and status message.
  if (desktop_user) return DesktopUser::account(*desktop_user);
  return DesktopUser::off("desktop_user is not set in agent.toml");
}

}  // namespace mvd::runner

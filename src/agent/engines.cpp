#include "agent/engines.h"

#include <cstdlib>

#include "agent/retry.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "journey/prepare.h"

namespace mvd::agent {

namespace {

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

Engines::Engines(base::Executor executor, BrowserLauncher launcher, std::uint32_t concurrency,
                 DesktopUser desktop_user, std::vector<std::string> desktop_apps)
    : executor_(executor),
      launcher_(std::move(launcher)),
      desktop_user_(std::move(desktop_user)),
      desktop_apps_(std::move(desktop_apps)),
      desktop_permit_(executor, 1),
      browser_slot_lock_(executor) {
  browser_status_.concurrency = concurrency;
  switch (desktop_user_.kind) {
    case DesktopUser::Kind::off:
      desktop_status_.message = desktop_user_.text;
      break;
    case DesktopUser::Kind::current:
      desktop_status_.enabled = true;
      desktop_status_.user = env_text("USERNAME").value_or(env_text("USER").value_or(""));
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
  auto guard = co_await browser_slot_lock_.lock();
  if (browser_slot_ && browser_slot_->is_alive()) co_return browser_slot_;
  browser_slot_.reset();
  if (last_launch_error_ && base::Clock::now() < relaunch_at_) co_return *last_launch_error_;

  auto launched = co_await launcher_();
  if (!launched) {
    ++launch_failures_;
    relaunch_at_ = base::Clock::now() + backoff_delay(launch_failures_, kLaunchRetryCapS);
    last_launch_error_ = launched.error();
    std::lock_guard lock(status_mutex_);
    browser_status_.available = false;
    browser_status_.message = launched.error().message;
    co_return launched.error();
  }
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

BrowserStatus Engines::browser_status() const {
  std::lock_guard lock(status_mutex_);
  return browser_status_;
}

DesktopStatus Engines::desktop_status() const {
  std::lock_guard lock(status_mutex_);
  return desktop_status_;
}

base::Result<void> Engines::check_desktop_app(std::string_view app) const {
  const auto slug = journey::app_slug(app);
  for (const auto& entry : desktop_apps_) {
    if (entry == "*" || journey::app_slug(entry) == slug) return base::ok();
  }
  return base::fail("desktop_apps of this runner does not list " + base::quoted(app));
}

std::optional<base::Semaphore::Permit> Engines::try_desktop() { return desktop_permit_.try_acquire(); }

base::Awaitable<std::optional<base::Semaphore::Permit>> Engines::wait_desktop(base::Clock::duration limit) {
  if (auto permit = desktop_permit_.try_acquire()) co_return permit;
  // A limit whose deadline the clock cannot hold means no limit.
  if (limit > base::Clock::time_point::max() - base::Clock::now()) co_return co_await desktop_permit_.acquire();
  co_return co_await desktop_permit_.acquire_for(limit);
}

void Engines::refresh_desktop_state() {
  // The desktop user's session is read by the desktop worker side, which this runner does
  // not carry yet; the status stays as built.
}

bool is_local_system(const std::optional<std::string>& user_profile) {
  static constexpr std::string_view suffix = "\\system32\\config\\systemprofile";
  if (!user_profile) return false;
  const auto lowered = base::ascii_lower(*user_profile);
  return lowered.size() >= suffix.size() && lowered.ends_with(suffix);
}

bool is_local_system() { return is_local_system(env_text("USERPROFILE")); }

DesktopUser configured_desktop_user(const std::optional<std::string>& desktop_user) {
  if (desktop_user) return DesktopUser::account(*desktop_user);
  return DesktopUser::off("desktop_user is not set in agent.toml");
}

}  // namespace mvd::agent

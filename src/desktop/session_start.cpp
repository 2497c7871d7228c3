/*
 * Chooses the worker program and starts it in another session. The started process then goes to
 * DesktopClient::start for the greeting.
 */
#include "desktop/session_start.h"

#include <fmt/format.h>

namespace mvd::desktop {

base::Result<std::string> worker_program(const std::optional<std::string>& given) {
  // A given program is used as it stands, even when empty.
  if (given) return *given;
  return platform::running_executable();
}

base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> start_in_session(platform::Sessions& sessions,
                                                                                std::uint32_t session,
                                                                                const std::string& program,
                                                                                ClientOptions options) {
  auto started = sessions.spawn_in_session(session, program, {"desktop-worker"});
  // A failed spawn becomes a Worker error that names the session, and no greeting is tried.
  if (!started)
    co_return DesktopError::worker(fmt::format("starting the worker in session {}: {}", session, started.error().message));
  co_return co_await DesktopClient::start(std::move(*started), nullptr, options);
}

}  // namespace mvd::desktop

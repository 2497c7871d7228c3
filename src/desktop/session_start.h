#pragma once
// Starting the desktop worker inside a user's session (from a runner that serves another
// session), under that session's user, and greeting it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/client.h"
#include "platform/sessions.h"

namespace mvd::desktop {

// How the desktop worker is started: the sessions of this computer, the program (the
// running executable unless given) and the client's greeting limit.
struct DesktopWorkerSetup {
  std::shared_ptr<platform::Sessions> sessions;  // the system's when empty
  std::optional<std::string> program;
  ClientOptions client;
};

// The program that runs the worker: the one given, else this running executable.
base::Result<std::string> worker_program(const std::optional<std::string>& given);

// Starts `program desktop-worker` in the session and greets it. A start that fails is
// "starting the worker in session {id}: {error}"; the stop-sharing line is only logged.
base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> start_in_session(platform::Sessions& sessions,
                                                                                std::uint32_t session,
                                                                                const std::string& program,
                                                                                ClientOptions options = {});

}  // namespace mvd::desktop

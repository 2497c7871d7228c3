#pragma once
// The `service` role: the process the service manager starts. It reports itself running,
// loads agent.toml, logs to a file in the state directory and runs the runner loop until a
// stop control arrives or the loop fails.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "base/async/runtime.h"
#include "base/result.h"
#include "host/stop_channel.h"
#include "platform/service_dispatcher.h"
#include "runner/config/run_config.h"
#include "runner/service.h"

namespace mvd::host {

// The runner loop; it returns only when a failure ends it.
using RunnerLoop = std::function<base::Awaitable<base::Result<void>>(runner::RunConfig)>;

struct ServiceHost {
  RunnerLoop run = [](runner::RunConfig config) { return runner::run_service(std::move(config)); };
  std::function<base::Result<runner::RunConfig>(const std::optional<runner::Path>&)> load_config =
      runner::load_run_config_file;
  // Whether the process's log events go to the state directory's agent.log; tests that
  // run several services in one process leave the process's log destination alone.
  bool file_log = true;
  std::FILE* err = stderr;
};

inline constexpr std::chrono::milliseconds kStatusWaitHint{10000};
inline constexpr std::chrono::seconds kShutdownLimit{5};
// Exit code of a stopped report whose runner failed (its configuration or its loop).
inline constexpr uint32_t kServiceFailed = 1;

// Hands the process to the dispatcher; the exit status: 0 after a clean stop, 1 when the
// service failed or the dispatcher could not be started (outside the service manager).
int run_service_command(const std::optional<runner::Path>& config, platform::ServiceDispatcher& dispatcher,
                        const ServiceHost& host);
int run_service_command(const std::optional<runner::Path>& config);

// The service's main function, as the dispatcher calls it on its own thread.
void service_main(platform::ServiceSession& session, const std::optional<runner::Path>& config,
                  const ServiceHost& host);

// The control handler: stop and shutdown send one message; never blocks.
uint32_t handle_service_control(platform::ServiceControl control, StopChannel& stop);

// Blocks until the runner loop ends or a stop arrives, then shuts the runtime down within
// kShutdownLimit (what still runs then is abandoned with the runtime). The runner's error
// when it ended by itself with one.
base::Result<void> run_until_stopped(std::unique_ptr<base::Runtime> runtime, runner::RunConfig config,
                                     StopChannel& stop, const RunnerLoop& run);

}  // namespace mvd::host

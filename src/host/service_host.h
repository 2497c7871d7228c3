#pragma once
// The `service` role: the process the service manager starts. It reports itself running,
// loads agent.toml, logs to a file in the state directory and runs the runner loop until a
// stop control arrives or the loop fails.

#include <chrono>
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

inline constexpr std::chrono::milliseconds kStatusWaitHint{10000};
// How long the runner loop has to end after the stop was handed to it (its last post of
// results included); whatever still runs then is abandoned with the runtime.
inline constexpr std::chrono::seconds kShutdownLimit{5};

// The runner loop: it ends after its stop wait completes, or earlier when a failure ends
// it. Under the service the stop comes from the service manager through the stop channel,
// so the loop never listens for signals itself: one owner of the process's signals.
using RunnerLoop = std::function<base::Awaitable<base::Result<void>>(runner::RunConfig, runner::StopWait)>;

struct ServiceHost {
  RunnerLoop run = [](runner::RunConfig config, runner::StopWait stop) {
    return runner::run_service(std::move(config), runner::chromium_service_engines(), std::move(stop));
  };
  std::function<base::Result<runner::RunConfig>(const std::optional<runner::Path>&)> load_config =
      runner::load_run_config_file;
  // Whether the process's log events go to the state directory's agent.log; tests that
  // run several services in one process leave the process's log destination alone.
  bool file_log = true;
  std::FILE* err = stderr;
};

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

// Blocks until the runner loop ends or a stop arrives; a stop is logged and handed to the
// runner loop, which then has kShutdownLimit to end before it is dropped and the runtime
// abandoned. The runner's error when it ended by itself with one.
base::Result<void> run_until_stopped(std::unique_ptr<base::Runtime> runtime, runner::RunConfig config,
                                     StopChannel& stop, const RunnerLoop& run);

}  // namespace mvd::host

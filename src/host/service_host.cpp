#include "host/service_host.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/async/doorbell.h"
#include "base/async/task.h"
#include "base/log.h"
#include "host/names.h"
#include "host/service_log.h"

namespace mvd::host {

namespace {

constexpr std::string_view kTarget = "marovindale_agent::winsvc";

void print(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

platform::ServiceStatus running_status() {
  return {.state = platform::ServiceRunState::running, .accepts_stop = true, .exit_code = 0,
          .wait_hint = kStatusWaitHint};
}

platform::ServiceStatus stopped_status(uint32_t exit_code) {
  return {.state = platform::ServiceRunState::stopped, .accepts_stop = false, .exit_code = exit_code,
          .wait_hint = kStatusWaitHint};
}

// Which branch ended first; set once.
struct Race {
  std::atomic_flag settled;
  std::promise<std::optional<base::Result<void>>> first;  // nullopt: the stop
  void settle(std::optional<base::Result<void>> ending) {
    if (!settled.test_and_set()) first.set_value(std::move(ending));
  }
};

// The stop as the runner loop receives it: given once from the host's thread, awaited on
// the runtime.
struct Handover {
  explicit Handover(base::Executor executor) : bell(std::move(executor)) {}
  void give() {
    given = true;
    bell.ring();
  }
  std::atomic<bool> given{false};
  base::Doorbell bell;
};

// Holds the handover itself: an abandoned loop may still wait on it after the host is gone.
base::Awaitable<void> until_handed_over(std::shared_ptr<Handover> handover) {
  while (!handover->given) co_await handover->bell.wait();
}

}  // namespace

uint32_t handle_service_control(platform::ServiceControl control, StopChannel& stop) {
  switch (control) {
    case platform::ServiceControl::stop:
    case platform::ServiceControl::shutdown:
      (void)stop.send();  // nobody reads it any more once the service is stopping
      return platform::kControlHandled;
    case platform::ServiceControl::interrogate:
      return platform::kControlHandled;
    default:
      return platform::kControlNotImplemented;
  }
}

base::Result<void> run_until_stopped(std::unique_ptr<base::Runtime> runtime, runner::RunConfig config,
                                     StopChannel& stop, const RunnerLoop& run) {
  auto race = std::make_shared<Race>();
  auto handover = std::make_shared<Handover>(runtime->executor());
  runner::StopWait stop_wait_of_runner = [handover] { return until_handed_over(handover); };
  auto ended = race->first.get_future();
  auto finished = std::make_shared<std::promise<void>>();
  auto runner_gone = finished->get_future();

  auto runner = [](RunnerLoop run, runner::RunConfig config, runner::StopWait stop, std::shared_ptr<Race> race,
                   std::shared_ptr<std::promise<void>> finished) -> base::Awaitable<void> {
    // Set however the frame ends: returned, failed or cancelled at a wait.
    struct SignalFinished {
      std::shared_ptr<std::promise<void>> finished;
      ~SignalFinished() { finished->set_value(); }
    } signal_finished{std::move(finished)};
    auto result = co_await run(std::move(config), std::move(stop));
    race->settle(std::move(result));
  };
  auto handle = base::spawn_task(runtime->executor(),
                                 runner(run, std::move(config), std::move(stop_wait_of_runner), race, finished));
  finished.reset();

  std::thread stop_wait([&stop, race] {
    stop.wait();
    race->settle(std::nullopt);
  });

  auto ending = ended.get();
  const auto deadline = std::chrono::steady_clock::now() + kShutdownLimit;
  base::Result<void> outcome;
  if (!ending) {
    base::log::info(kTarget, "stopping");
    // The runner's own stop path ends its runs and the browser and posts what is queued.
    handover->give();
  } else if (!*ending) {
    base::log::error(kTarget, ending->error().message);
    outcome = ending->error();
  }

  stop.close();
  stop_wait.join();
  if (runner_gone.wait_until(deadline) == std::future_status::ready) {
    runtime->shutdown();
  } else {
    // Past the bound the loop is dropped where it stands, and whatever still runs is
    // abandoned: the process ends soon after, threads and all.
    handle.cancel();
    (void)runtime.release();
  }
  return outcome;
}

void service_main(platform::ServiceSession& session, const std::optional<runner::Path>& config_path,
                  const ServiceHost& host) {
  auto stop = std::make_shared<StopChannel>();
  auto registered = session.register_control_handler(
      [stop](platform::ServiceControl control) { return handle_service_control(control, *stop); });
  if (!registered) return;
  (void)session.report_status(running_status());

  auto config = host.load_config(config_path);
  if (!config) {
    // Standard error is what the service manager's journal shows.
    print(host.err, "config: " + config.error().message + "\n");
    (void)session.report_status(stopped_status(kServiceFailed));
    return;
  }

  if (host.file_log) install_file_log(prepare_log_file(config->state_dir));

  std::unique_ptr<base::Runtime> runtime;
  try {
    runtime = std::make_unique<base::Runtime>();
  } catch (const std::exception& e) {
    base::log::error(kTarget, std::string("runtime: ") + e.what());
    (void)session.report_status(stopped_status(kServiceFailed));
    return;
  }

  auto outcome = run_until_stopped(std::move(runtime), std::move(*config), *stop, host.run);
  (void)session.report_status(stopped_status(outcome ? 0 : kServiceFailed));
}

int run_service_command(const std::optional<runner::Path>& config, platform::ServiceDispatcher& dispatcher,
                        const ServiceHost& host) {
  auto ran = dispatcher.run(kServiceName, [&](platform::ServiceSession& session) {
    service_main(session, config, host);
  });
  if (!ran) {
    print(host.err, "error: " + ran.error().message +
                        ": `service` is started by Windows (marovindale-agent install); in a console use "
                        "`marovindale-agent run`\n");
    return 1;
  }
  return *ran == 0 ? 0 : 1;
}

int run_service_command(const std::optional<runner::Path>& config) {
  auto dispatcher = platform::machine_service_dispatcher();
  return run_service_command(config, *dispatcher, ServiceHost{});
}

}  // namespace mvd::host

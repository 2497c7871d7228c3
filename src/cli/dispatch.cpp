/*
 * Maps each parsed subcommand to its body and returns the exit status the process should end with.
 * The run, journey, explore and desktop bodies run on the given executor while the calling thread
 * blocks on their results. The two worker subcommands run synchronously on the calling thread.
 * Install and uninstall run against a real machine through host_command. run_command shares a
 * signal set and an atomic slot with the service's stop wait, so that its status can tell which
 * stop signal ended the loop.
 */
#include "cli/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <csignal>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>

#include "base/async/stop_signal.h"
#include "base/log.h"
#include "base/version.h"
#include "cli/desktop_commands.h"
#include "desktop/worker/request_loop.h"
#include "explore/paired.h"
#include "host/install.h"
#include "host/machine.h"
#include "host/service_host.h"
#include "host/uninstall.h"
#include "local/chromium_options.h"
#include "local/run.h"
#include "platform/host.h"
#include "platform/usage_probes.h"
#include "runner/checkin.h"
#include "runner/config/run_config.h"
#include "runner/engines_chromium.h"
#include "runner/service.h"
#include "usage/worker.h"

namespace mvd::cli {

namespace {

// Merges several lambdas into one visitor for the std::visit in dispatch_command.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang before 17 deduces no template arguments for aggregates.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Writes straight to the C stderr stream and flushes it at once, so an error line is never left in
// a buffer when the function returns.
void print_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Ends with the first stop signal, noting its number.
base::Awaitable<void> note_stop_signal(std::shared_ptr<boost::asio::signal_set> signals,
                                       std::shared_ptr<std::atomic<int>> received) {
  // Stores the number of the signal once the wait ends. run_command reads the slot after the
  // service has finished, and a value of 0 there means no signal arrived.
  received->store(co_await base::wait_for_stop_signal(std::move(signals)));
}

int run_command(const cli::RunArgs& args, const boost::asio::any_io_executor& executor) {
  base::log::init_logging("info");
  auto config = runner::load_run_config(args);
  if (!config) {
    print_err("error: " + config.error().message + "\n");
    return 1;
  }
  // The loop stops as on its own stop path; the status tells which signal ended it.
  auto signals = base::listen_for_stop_signals(executor);
  auto received = std::make_shared<std::atomic<int>>(0);
  // The service awaits this to learn when to stop. Each call starts a new wait on the same signal
  // set and stores into the same slot.
  runner::StopWait stop = [signals, received] { return note_stop_signal(signals, received); };
  auto ended = boost::asio::co_spawn(
      executor, runner::run_service(std::move(*config), runner::chromium_service_engines(), std::move(stop)),
      boost::asio::use_future);
  // Blocks until run_service completes. A failure is logged and gives status 1, even when a signal
  // had been received.
  auto result = ended.get();
  if (!result) {
    base::log::error("marovindale_agent", result.error().message);
    return 1;
  }
  // A stop caused by a signal turns the signal number into the exit status through
  // base::signal_exit_status; a stop without a signal gives 0.
  if (const int number = received->load(); number != 0) return base::signal_exit_status(number);
  return 0;
}

int journey_command(const cli::JourneyCommand& command, const boost::asio::any_io_executor& runtime) {
  base::log::init_logging("warn");
  // std::get expects the journey command to hold JourneyRunArgs; any other alternative throws
  // std::bad_variant_access.
  return local::run_local_journey(std::get<cli::JourneyRunArgs>(command), runtime, local::load_journey_spec);
}

int explore_command(const cli::ExploreArgs& args, const boost::asio::any_io_executor& executor) {
  base::log::init_logging("info");
  // The pairing code and the runner token must not cross the network in the clear.
  if (auto checked = runner::check_server_url(args.server_url); !checked) {
    print_err("error: " + checked.error().message + "\n");
    return 1;
  }
  const auto sessions = explore::paired_session_count(args.sessions);
  // With --desktop, the engines run as the current desktop user and get the pattern list {"*"}.
  // Without it, desktop use is turned off with a reason that names the flag, and the list is
  // empty.
  auto engines = runner::make_chromium_engines(executor, local::local_chromium_options(args), sessions,
                                       args.desktop ? runner::DesktopUser::current(true)
                                                    : runner::DesktopUser::off("not paired with --desktop"),
                                       args.desktop ? std::vector<std::string>{"*"} : std::vector<std::string>{});
  explore::PairedOptions options;
  options.server_url = args.server_url;
  options.pairing_code = args.pair;
  options.sessions = args.sessions;
  options.desktop = args.desktop;
  // The CA certificate path is passed on only when one was given.
  if (args.ca_cert) options.ca_cert = args.ca_cert->string();
  options.hostname = platform::host_name();
  auto ended = boost::asio::co_spawn(executor, explore::run_paired(std::move(options), std::move(engines)),
                                     boost::asio::use_future);
  // The integer that run_paired yields becomes the exit status unchanged.
  return ended.get();
}

int desktop_command(const cli::DesktopCommand& command, const boost::asio::any_io_executor& runtime) {
  base::log::init_logging("warn");
  // Both desktop subcommands use the default streams and the default worker setup.
  if (const auto* apps = std::get_if<cli::DesktopAppsArgs>(&command)) return desktop_apps_command(*apps, runtime);
  return desktop_inspect_command(std::get<cli::DesktopInspectArgs>(command), runtime);
}

// install and uninstall print an error with its whole chain of causes.
int host_command(const std::function<base::Result<void>(host::Machine&)>& body) {
  // Standard output is flushed before the error line, so the error appears after everything
  // already printed.
  return host::with_real_machine([&](host::Machine& machine) {
    auto done = body(machine);
    if (done) return 0;
    std::cout.flush();
    print_err("error: " + done.error().message + "\n");
    return 1;
  });
}

int desktop_worker_command(const cli::DesktopWorkerArgs& args) {
  // A runner that stops reading must end the worker through a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return desktop::worker::run_desktop_worker({args.paired, std::string(base::kAgentVersion)});
}

int usage_worker_command(const cli::UsageWorkerArgs& args) {
  // A runner that stops reading must end the worker through a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // A bad domain list is the caller's mistake and is told as such, whatever the session.
  if (auto domains = usage::parse_worker_domains(args.domains); !domains) {
    print_err("usage-worker: " + domains.error().message + "\n");
    return 1;
  }
  // Probes are obtained only after the domain list has parsed. A bad list is therefore reported
  // even where no probe can be made.
  auto probes = platform::session_usage_probes();
  if (!probes) {
    print_err("usage-worker: " + probes.error().message + "\n");
    return 1;
  }
  usage::WorkerIo io;
  // Hands on the raw pointer; probes owns the object and stays alive until run_usage_worker
  // returns.
  io.probes = probes->get();
  io.now = [] { return std::chrono::steady_clock::now(); };
  // Sampling once a second is this process's whole job.
  io.wait_a_second = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  // Returns true only when the whole line was written and flushed. With SIGPIPE ignored, a reader
  // that has gone away shows up here as false.
  io.write = [](const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
  };
  // Clamps idle_after to UINT32_MAX seconds before it becomes a duration; for example, 5000000000
  // becomes 4294967295.
  const auto idle = std::chrono::seconds(std::min<std::uint64_t>(args.idle_after, UINT32_MAX));
  auto ended = usage::run_usage_worker(args.domains, idle, io);
  if (!ended) {
    print_err("usage-worker: " + ended.error().message + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int dispatch_command(const cli::Cli& cli, const boost::asio::any_io_executor& runtime) {
  // std::visit needs a matching callable for every alternative of cli.command, so an alternative
  // without one fails to compile.
  return std::visit(
      Overloaded{
          [&](const cli::RunArgs& a) { return run_command(a, runtime); },
          [&](const cli::JourneyCommand& c) { return journey_command(c, runtime); },
          [&](const cli::ExploreArgs& a) { return explore_command(a, runtime); },
          [&](const cli::DesktopCommand& c) { return desktop_command(c, runtime); },
          [](const cli::DesktopWorkerArgs& a) { return desktop_worker_command(a); },
          [](const cli::UsageWorkerArgs& a) { return usage_worker_command(a); },
          [](const cli::InstallArgs& a) {
            // The reference capture of a is valid because host_command calls the body before this
            // lambda returns.
            return host_command([&](host::Machine& m) { return host::install_agent(a, m); });
          },
          [](const cli::UninstallArgs& a) {
            return host_command([&](host::Machine& m) { return host::uninstall_agent(a.purge, m); });
          },
          [](const cli::ServiceArgs& a) { return host::run_service_command(a.config); },
      },
      cli.command);
}

// Flushes cout and then every C output stream, because _Exit skips destructors, atexit handlers
// and stream flushing.
void terminate_process(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace mvd::cli

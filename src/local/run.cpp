#include "local/run.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include "base/async/blocking_pool.h"
#include "base/async/stop_signal.h"
#include "browser/chromium.h"
#include "journey/desktop/desktop_engine.h"
#include "journey/page/page_engine.h"
#include "journey/run/runner.h"
#include "local/report.h"
#include "platform/sessions.h"

namespace mvd::local {

namespace {

// What the engine part of the command ends with: a result, or the engine's failure.
struct EngineRun {
  std::optional<journey::RunResult> result;
  std::string failure;  // printed after "error: "
};

base::Awaitable<EngineRun> run_on_browser(browser::ChromiumOptions chromium, const journey::RunnableJourney& journey,
                                          const journey::RunOptions& options) {
  auto browser = co_await browser::Chromium::launch(std::move(chromium));
  if (!browser) co_return EngineRun{std::nullopt, browser.error().message};
  std::optional<journey::RunResult> result;
  {
    journey::PageEngine engine(browser->connection());
    result = co_await journey::run_journey(engine, journey, options, base::real_time());
  }
  // Closing removes the profile folder too, before the summary is printed.
  co_await browser::Chromium::close(std::move(*browser));
  co_return EngineRun{std::move(result), {}};
}

// A local desktop run starts its own worker in the current user's session, where every
// app is allowed and no browser is needed.
base::Awaitable<EngineRun> run_on_desktop(const journey::RunnableJourney& journey, const journey::RunOptions& options,
                                          desktop::DesktopWorkerSetup setup) {
  std::string program;
  if (setup.program) {
    program = *setup.program;
  } else {
    auto running = platform::running_executable();
    if (!running) co_return EngineRun{std::nullopt, "desktop: " + running.error().message};
    program = std::move(*running);
  }
  auto started = co_await desktop::WorkerSession::spawn(program, false, setup.client);
  if (!started) co_return EngineRun{std::nullopt, "desktop: " + started.error().display()};
  std::shared_ptr<desktop::WorkerSession> session = std::move(started.value());
  std::optional<journey::RunResult> result;
  {
    journey::DesktopEngine engine(session);
    result = co_await journey::run_journey(engine, journey, options, base::real_time());
  }
  // The worker closes the app and ends before the summary is printed.
  co_await session->let_go();
  co_return EngineRun{std::move(result), {}};
}

// The engine part raced against an interruption: the signal cancels the run at its
// current wait, which drops the browser (ending it and removing its folders).
base::Awaitable<EngineRun> interruptible(base::Awaitable<EngineRun> run,
                                         std::shared_ptr<boost::asio::signal_set> signals, int& interrupted) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto race = std::move(run) || base::wait_for_stop_signal(std::move(signals));
  auto ended = co_await std::move(race);
  if (ended.index() == 0) co_return std::move(std::get<0>(ended));
  interrupted = std::get<1>(ended);
  co_return EngineRun{std::nullopt, "interrupted"};
}

}  // namespace

journey::RunOptions local_run_options(const std::optional<std::string>& step, bool to_folder) {
  journey::RunOptions options;
  options.stop_after_step = step;
  options.full_evidence = to_folder;
  return options;
}

int run_local_journey(const JourneyRunArgs& args, const base::Executor& runtime, const SpecFileLoader& loader,
                      std::ostream& out, std::ostream& err, const desktop::DesktopWorkerSetup& desktop) {
  auto loaded = load_local_journey(args.file, args.secrets, loader);
  if (!loaded) {
    for (const auto& message : loaded.error()) err << args.file.string() << ": " << message << "\n";
    err.flush();
    return kLocalLoadFailed;
  }
  const auto& journey = *loaded;
  auto options = local_run_options(args.step, args.out.has_value());

  // The runner races its steps against deadlines, which needs a strand of its own.
  const auto strand = boost::asio::make_strand(runtime);
  auto signals = base::listen_for_stop_signals(strand);
  int interrupted = 0;
  auto engine = journey.is_browser() ? run_on_browser(local_chromium_options(args), journey, options)
                                     : run_on_desktop(journey, options, desktop);
  EngineRun engine_run =
      boost::asio::co_spawn(strand, interruptible(std::move(engine), signals, interrupted), boost::asio::use_future)
          .get();
  // The browser's folders are removed on the blocking pool; they are gone before the
  // report, whoever runs this command.
  base::BlockingPool::of(runtime).wait_idle();
  if (interrupted != 0) {
    err << "interrupted\n";
    err.flush();
    return base::signal_exit_status(interrupted);
  }
  if (!engine_run.result) {
    err << "error: " << engine_run.failure << "\n";
    err.flush();
    return kLocalEngineFailed;
  }
  return report_local_run(*engine_run.result, journey, args.out, out, err);
}

}  // namespace mvd::local

#include "agent/local_run.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "agent/page_engine.h"
#include "agent/local_report.h"
#include "journey/browser.h"
#include "journey/runner.h"

namespace mvd::agent {

namespace {

// What the engine part of the command ends with: a result, or the engine's failure.
struct EngineRun {
  std::optional<journey::RunResult> result;
  std::string failure;  // printed after "error: "
};

base::Awaitable<EngineRun> run_on_browser(journey::ChromiumOptions chromium, const journey::RunnableJourney& journey,
                                          const journey::RunOptions& options) {
  auto browser = co_await journey::Chromium::launch(std::move(chromium));
  if (!browser) co_return EngineRun{std::nullopt, browser.error().message};
  std::optional<journey::RunResult> result;
  {
    PageEngine engine(browser->connection());
    result = co_await journey::run_journey(engine, journey, options);
  }
  // Closing removes the profile folder too, before the summary is printed.
  co_await journey::Chromium::close(std::move(*browser));
  co_return EngineRun{std::move(result), {}};
}

}  // namespace

journey::RunOptions local_run_options(const std::optional<std::string>& step, bool to_folder) {
  journey::RunOptions options;
  options.stop_after_step = step;
  options.full_evidence = to_folder;
  return options;
}

journey::ChromiumOptions local_chromium_options(const cli::JourneyRunArgs& args) {
  journey::ChromiumOptions options;
  if (args.chromium) options.chromium = args.chromium->string();
  options.headed = args.headed;
  options.no_sandbox = args.no_sandbox;
  options.as_local_service = false;
  return options;
}

int run_local_journey(const cli::JourneyRunArgs& args, const base::Executor& runtime, const SpecFileLoader& loader,
                      std::ostream& out, std::ostream& err) {
  auto loaded = load_local_journey(args.file, args.secrets, loader);
  if (auto* messages = std::get_if<LoadMessages>(&loaded)) {
    for (const auto& message : *messages) err << args.file.string() << ": " << message << "\n";
    err.flush();
    return kLocalLoadFailed;
  }
  const auto& journey = std::get<journey::RunnableJourney>(loaded);
  auto options = local_run_options(args.step, args.out.has_value());

  if (const auto* desktop = std::get_if<journey::DesktopTarget>(&journey.target)) {
    // Desktop journeys need the desktop worker, which this build does not have.
    err << "error: desktop: desktop journeys cannot run on this computer (no desktop worker for "
        << desktop->app << ")\n";
    err.flush();
    return kLocalEngineFailed;
  }

  // The runner races its steps against deadlines, which needs a strand of its own.
  auto engine_run = boost::asio::co_spawn(boost::asio::make_strand(runtime),
                                          run_on_browser(local_chromium_options(args), journey, options),
                                          boost::asio::use_future)
                        .get();
  // The process ends without running its static destructors: the browser's folders are
  // removed now, not left behind.
  journey::wait_for_browser_dir_removals();
  if (!engine_run.result) {
    err << "error: " << engine_run.failure << "\n";
    err.flush();
    return kLocalEngineFailed;
  }
  return report_local_run(*engine_run.result, journey, args.out, out, err);
}

}  // namespace mvd::agent

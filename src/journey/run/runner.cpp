/*
 * Runs one journey from start to result. It checks the script, creates the run state with the
 * smaller of the journey's and the options' time-out, and checks that the engine kind matches the
 * target. It then opens the surface: a page within kPageOpenLimit, or an app within the run's own
 * deadline. Each early exit returns the result with a message. Otherwise the result comes from
 * `serve_script`, after which the surface is closed.
 */
#include "journey/run/runner.h"

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "journey/model/runnable.h"
#include "journey/run/run_state.h"
#include "journey/run/serve.h"
#include "journey/verbs/verbs.h"

namespace mvd::journey {

namespace asio = boost::asio;

asio::awaitable<RunResult> run_journey(RunEngine& engine, const RunnableJourney& journey, const RunOptions& options,
                                       base::TimeSource& time) {
  RunResult result = RunResult::make(journey, "");
  const auto run_start = time.now();
  result.skipped_since_last = options.skipped_since_last;
  auto elapsed = [&] { return base::whole_millis(time.now() - run_start); };

  if (auto problems = check_script(journey.script); !problems.empty()) {
    std::string joined;
    // Problems {"a", "b"} give "script check: a; b".
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    result.message = "script check: " + joined;
    co_return result;
  }

  // A journey of 120s under a maximum of 60s runs with 60s.
  auto state = RunState::make(std::min(journey.timeout, options.max_timeout), time);
  const bool browser = journey.is_browser();
  if (browser != (engine.kind() == RunEngine::Kind::Browser)) {
    result.message = "runner: the journey's target does not match the engine";
    co_return result;
  }

  std::unique_ptr<SurfaceOperations> surface;
  if (const auto* target = std::get_if<BrowserTarget>(&journey.target)) {
    const auto width = target->viewport ? target->viewport->width : kDefaultViewportWidth;
    const auto height = target->viewport ? target->viewport->height : kDefaultViewportHeight;
    auto allowed = build_allowed_hosts(target->start_url, target->allow_hosts);
    auto opening = base::with_timeout(engine.open_page(std::move(allowed), state, width, height), kPageOpenLimit, time);
    auto opened = co_await std::move(opening);
    // An empty outer value means the 15s limit won the race; the inner value carries the engine's
    // own error.
    if (!opened) {
      result.message = "browser: opening a page timed out";
      result.duration_ms = elapsed();
      co_return result;
    }
    if (!*opened) {
      result.message = "browser: " + opened->error().message();
      result.duration_ms = elapsed();
      co_return result;
    }
    surface = std::move(opened->value());
  } else {
    const auto& app = std::get<DesktopTarget>(journey.target).app;
    // The app's opening has no fixed limit here; it is raced against the run's deadline instead.
    auto opening = base::race_until(engine.open_app(app, state, fmt::format("journey {}", journey.name)),
                                    time.sleep_until(state->deadline()));
    auto opened = co_await std::move(opening);
    if (!opened) {
      result.result = RunOutcome::failed;
      result.message = fmt::format("start: {} did not open within the run's timeout", app);
      result.duration_ms = elapsed();
      co_return result;
    }
    if (!*opened) {
      const auto& error = opened->error();
      // Only a Fail error makes the run failed; any other kind makes it an error.
      result.result = error.kind == StepError::Kind::Fail ? RunOutcome::failed : RunOutcome::error;
      result.message = "start: " + error.message();
      result.duration_ms = elapsed();
      co_return result;
    }
    surface = std::move(opened->value());
  }

  // Navigation is asked for, because `open_page` does not visit the start URL; on a desktop
  // surface it does nothing.
  result = co_await serve_script(std::move(result), run_start, *surface, std::move(state), journey, options, true);
  co_await surface->close();
  co_return result;
}

}  // namespace mvd::journey

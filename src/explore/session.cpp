/*
 * Drives one live browser page or desktop app as an exploration session. open checks that the
 * engine kind matches the target and opens the surface within its limit. It then runs an empty
 * first step that brings a page to its start address, and observes the result. Every later
 * run_script goes through step, which runs the snippet against a copy of the session's journey,
 * and observe, which reads location, snapshot and an optional screenshot, each call within 10 s.
 * Failures of a step or an observation go into the outcome; only a failed open is an error.
 */
#include "explore/session.h"

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/base64.h"
#include "journey/model/host_guard.h"
#include "journey/model/snapshot.h"
#include "journey/run/run_state.h"
#include "journey/run/serve.h"
#include "journey/verbs/verbs.h"

namespace mvd::explore {

namespace {

// The template every step copies: named "explore", limited to kSnippetLimit, evidence off. It has
// a desktop target when an app is named, else a browser target with the start address, the allowed
// hosts and the viewport if given.
journey::RunnableJourney session_journey(const listener::OpenOptions& options) {
  journey::RunnableJourney j;
  j.name = "explore";
  j.timeout = kSnippetLimit;
  j.revision = 0;
  j.evidence = false;
  if (options.app) {
    j.target = journey::DesktopTarget{*options.app};
  } else {
    journey::BrowserTarget target{options.start_url, options.allow_hosts, std::nullopt};
    if (options.viewport) {
      target.viewport = journey::Viewport{static_cast<std::int32_t>(options.viewport->width),
                                          static_cast<std::int32_t>(options.viewport->height)};
    }
    j.target = std::move(target);
  }
  return j;
}

// Empty when the value is not an object, lacks the key, or holds a non-string there.
std::string text_member(const base::Json& value, const char* key) {
  if (!value.is_object()) return {};
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

journey::RunOptions snippet_run_options() {
  return journey::RunOptions{};
}

std::optional<std::string> output_with_hint(std::optional<std::string> output) {
  // Example: output "host guard blocked requests to: a.test" gains a newline and then the hint;
  // output without the guard line comes back unchanged.
  if (output && output->find(kHostGuardLine) != std::string::npos) {
    if (!output->empty() && output->back() != '\n') output->push_back('\n');
    output->append(kHostGuardHint);
  }
  return output;
}

base::Awaitable<base::Result<ExploreSession::Opened>> ExploreSession::open(EngineHandle engine,
                                                                           const listener::OpenOptions& options) {
  auto state = journey::RunState::make(kSnippetLimit);
  const bool browser_engine = engine->kind() == journey::RunEngine::Kind::Browser;
  // A browser engine must come with no app, and any other engine with an app. Example: an app with
  // a browser engine gives true == true and fails.
  if (browser_engine == options.app.has_value()) {
    co_return base::fail("runner: the session's target does not match the engine");
  }

  std::unique_ptr<journey::SurfaceOperations> surface;
  if (browser_engine) {
    const auto width = options.viewport ? static_cast<std::int32_t>(options.viewport->width)
                                        : journey::kDefaultViewportWidth;
    const auto height = options.viewport ? static_cast<std::int32_t>(options.viewport->height)
                                         : journey::kDefaultViewportHeight;
    auto hosts = journey::build_allowed_hosts(options.start_url, options.allow_hosts);
    // An opening abandoned at its limit is abandoned at its wait; a page it already made
    // is disposed of when the abandoned frame goes, so none is left open.
    auto opening = base::with_timeout(engine->open_page(std::move(hosts), state, width, height), kSessionPageOpenLimit);
    auto opened = co_await std::move(opening);
    if (!opened) co_return base::fail("browser: opening a page timed out");
    if (!*opened) co_return base::fail("browser: " + opened->error().message());
    surface = std::move(opened->value());
  } else {
    auto opening = base::with_timeout(engine->open_app(*options.app, state, "exploration session"), kSessionAppOpenLimit);
    auto opened = co_await std::move(opening);
    // The text states 45s by hand, matching kSessionAppOpenLimit.
    if (!opened) co_return base::fail(fmt::format("start: {} did not open within 45s", *options.app));
    if (!*opened) co_return base::fail("start: " + opened->error().message());
    surface = std::move(opened->value());
  }

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<ExploreSession> session(new ExploreSession());
  session->journey_ = session_journey(options);
  session->engine_ = std::move(engine);
  session->surface_ = std::move(surface);
  session->run_state_ = std::move(state);
  session->opened_at_ = base::Clock::now();
  // Idle time counts from the opening until the first use.
  session->last_used_.store(session->opened_at_);

  // The empty snippet with open_start brings a page to its start address; a load failure ends up
  // in the outcome, not in the Result.
  auto first = co_await session->step(std::string(), true);
  auto outcome = co_await session->observe(std::move(first), options.screenshot);
  co_return Opened{std::move(session), std::move(outcome)};
}

ExploreSession::~ExploreSession() = default;

base::Awaitable<listener::ExploreOutcome> ExploreSession::run_script(std::string_view script, bool screenshot) {
  last_used_.store(base::Clock::now());
  if (closed_.load()) {
    listener::ExploreOutcome outcome;
    outcome.result = journey::RunOutcome::error;
    outcome.message = "the session is closed";
    co_return outcome;
  }
  journey::RunResult result;
  // Problems found before running are joined with "; " (two give "script check: a; b"). The
  // snippet is then not run, but the surface is still observed.
  if (auto problems = journey::check_script(script); !problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    result = journey::RunResult::with_message(journey_, "script check: " + joined);
  } else {
    result = co_await step(std::string(script), false);
  }
  co_return co_await observe(std::move(result), screenshot);
}

base::Awaitable<journey::RunResult> ExploreSession::step(std::string snippet, bool open_start) {
  (void)run_state_->rearm(kSnippetLimit);
  // Steps run on a copy, so journey_ keeps no script between snippets; only the surface carries
  // state from one snippet to the next.
  journey::RunnableJourney copy = journey_;
  copy.script = std::move(snippet);
  auto result = journey::RunResult::make(copy, "");
  const auto options = snippet_run_options();
  co_return co_await journey::serve_script(std::move(result), run_state_->time().now(), *surface_, run_state_, copy,
                                           options, open_start);
}

base::Awaitable<listener::ExploreOutcome> ExploreSession::observe(journey::RunResult result, bool screenshot) {
  (void)run_state_->rearm(kObserveLimit);
  listener::ExploreOutcome outcome;

  // A location call that fails or passes 10 s leaves url, title and app empty rather than failing
  // the observation.
  auto locating = base::with_timeout(surface_->location(), kObserveCallLimit);
  auto location = co_await std::move(locating);
  const base::Json place = location ? std::move(*location) : base::Json();
  outcome.url = text_member(place, "url");
  outcome.title = text_member(place, "title");
  if (place.is_object()) {
    auto app = place.find("app");
    if (app != place.end() && app->is_string()) outcome.app = app->get<std::string>();
  }

  auto snapshotting = base::with_timeout(surface_->snapshot(), kObserveCallLimit);
  auto tree = co_await std::move(snapshotting);
  // Both the timeout and the snapshot call must succeed; the rendered tree is redacted with the
  // session journey's secrets.
  if (tree && *tree) {
    outcome.snapshot = journey::redact_text(journey_.secrets, journey::render_snapshot(tree->value()));
  } else {
    outcome.snapshot = std::string(kNoSnapshot);
  }

  if (screenshot) {
    // A failed or timed-out shot leaves the screenshot unset.
    co_await base::sleep_for(kScreenshotPause);
    auto shooting = base::with_timeout(surface_->screenshot(journey::ImageFormat::png()), kObserveCallLimit);
    auto image = co_await std::move(shooting);
    if (image && *image) outcome.screenshot = base::base64_encode(std::string_view(image->value()));
  }

  // The reported line is that of the last step that has one.
  for (auto step = result.steps.rbegin(); step != result.steps.rend(); ++step) {
    if (step->line) {
      outcome.line = step->line;
      break;
    }
  }
  outcome.output = output_with_hint(std::move(result.output));
  outcome.message = std::move(result.message);
  outcome.result = result.result;
  co_return outcome;
}

base::Awaitable<void> ExploreSession::close() {
  // exchange lets only the first caller close the surface; afterwards run_script answers with an
  // error outcome.
  if (closed_.exchange(true)) co_return;
  co_await surface_->close();
}

base::MonoTime ExploreSession::deadline() const {
  // saturating_add keeps the sums from overflowing. Example: opened at t and last used at t+1500 s
  // gives min(t+2100 s, t+1800 s) = t+1800 s.
  return std::min(base::saturating_add(last_used_.load(), kSessionIdleLimit),
                  base::saturating_add(opened_at_, kSessionAgeLimit));
}

bool ExploreSession::is_dead() const { return closed_.load() || !surface_->is_alive(); }

}  // namespace mvd::explore

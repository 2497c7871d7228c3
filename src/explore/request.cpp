/*
 * Answers one exploration request and then posts the answer. handle_explore_request gets the value
 * from answer_explore_request, which dispatches on the parsed op to the open, use, close and try
 * helpers or to the explorer's job runner. Sessions live in the explorer's table as entries that
 * share a HeldSession. Every call into a session, closing included, first takes that session's
 * lock, so two requests on one id run one after the other. A desktop permit stays with its entry
 * or its trial until the app or engine is done.
 */
#include "explore/log_target.h"
#include "explore/request.h"

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/log.h"
#include "base/text.h"
#include "explore/explorer.h"
#include "explore/trial.h"
#include "listener/agent_journey.h"
#include "listener/prepared_journey.h"

namespace mvd::explore {

namespace {

constexpr std::string_view kNotEnabled = "exploration is not enabled on this runner";
constexpr std::string_view kNotHeld = "this runner does not hold the session (it restarted, or the session expired)";
constexpr std::string_view kDead =
    "the page crashed, the browser stopped or the app's worker ended; open a new session";

// True only when the body is an object whose "screenshot" member is the boolean true; a missing
// member, the string "true" or a body that is not an object all give false.
bool wants_screenshot(const base::Json& body) {
  if (!body.is_object()) return false;
  auto found = body.find("screenshot");
  return found != body.end() && found->is_boolean() && found->get<bool>();
}

// Closes a session that has left the table, then lets its entry go (and with it a desktop
// permit, so the desktop is free only once the app is closed).
base::Awaitable<void> close_entry(SessionEntry entry) {
  {
    // Taking the lock waits for any snippet still running on the session, so the surface is not
    // closed under it.
    auto guard = co_await entry.held->lock.lock();
    co_await entry.held->session->close();
  }
  entry = SessionEntry{};
}

base::Awaitable<base::Json> open_session(Explorer& explorer, const listener::ExploreRequest& request) {
  // Capacity zero means exploration is off on this runner, so the request is refused before its
  // body is decoded.
  if (explorer.capacity() == 0) co_return error_answer(std::string(kNotEnabled));
  auto options = listener::decode_open_options(request.body.value_or(base::Json()));
  if (!options) co_return error_answer("invalid open request: " + options.error().message);

  auto& engines = explorer.engines();
  std::optional<DesktopPermit> permit;
  base::Result<EngineHandle> engine = base::fail("");
  if (options->app) {
    if (auto allowed = engines.check_desktop_app(*options->app); !allowed) {
      co_return error_answer(allowed.error().message);
    }
    // try_desktop does not wait: an open on a busy desktop is answered at once, while a trial
    // waits for the desktop.
    permit = engines.try_desktop();
    if (!permit) {
      co_return error_answer("the desktop of this runner is busy (another session or a desktop journey); try again shortly");
    }
    engine = co_await engines.desktop_engine();
    if (!engine) co_return error_answer("desktop: " + engine.error().message);
  } else {
    engine = co_await engines.browser_engine();
    if (!engine) co_return error_answer("browser: " + engine.error().message);
  }

  auto opened = co_await ExploreSession::open(std::move(*engine), *options);
  if (!opened) co_return error_answer(opened.error().message);
  base::log::info(kTarget, "exploration session opened",
                  {{"session", request.session.to_string()},
                   {"start_url", options->start_url},
                   {"app", options->app.value_or("")}});

  auto held = std::make_shared<HeldSession>(explorer.executor(), std::move(opened->session));
  // A session still held under this id is closed before the new one takes the id, so no
  // page or app is left open without a holder.
  if (auto replaced = explorer.remove(request.session)) co_await close_entry(std::move(*replaced));
  // Another open that took the id meanwhile goes the same way; this one stays.
  if (auto replaced = explorer.insert(request.session, SessionEntry{held, std::move(permit)})) {
    co_await close_entry(std::move(*replaced));
  }
  co_return opened->outcome.to_value();
}

base::Awaitable<base::Json> use_session(Explorer& explorer, const listener::ExploreRequest& request, bool run_body) {
  // The held session found here serves the whole call; a close that removes the id meanwhile waits
  // at the same lock in close_entry, and the run afterwards reports the session closed and dead.
  auto held = explorer.find(request.session);
  if (!held) co_return error_answer(std::string(kNotHeld));
  const base::Json body = request.body.value_or(base::Json());
  const bool screenshot = wants_screenshot(body);
  // The script stays empty for observe, and for a do whose body has no string "script"; the empty
  // snippet only observes.
  std::string script;
  if (run_body && body.is_object()) {
    auto found = body.find("script");
    if (found != body.end() && found->is_string()) script = found->get<std::string>();
  }
  bool dead = false;
  listener::ExploreOutcome outcome;
  {
    auto guard = co_await held->lock.lock();
    outcome = co_await held->session->run_script(script, screenshot);
    // Deadness is read under the same lock, right after the run, so it reflects this snippet and
    // not a later request.
    dead = held->session->is_dead();
  }
  if (dead) {
    // The entry is removed only while the table still maps the id to this same held session, so a
    // session newly opened under the id is left alone.
    if (auto entry = explorer.remove_if_same(request.session, held)) entry.reset();
    co_return error_answer(std::string(kDead));
  }
  co_return outcome.to_value();
}

base::Awaitable<base::Json> close_session(Explorer& explorer, const listener::ExploreRequest& request) {
  auto entry = explorer.remove(request.session);
  // An id that is not held gets the same empty object as a successful close, so repeating a close
  // gives the same answer.
  if (!entry) co_return base::Json::object();
  co_await close_entry(std::move(*entry));
  base::log::info(kTarget, "exploration session stopped", {{"session", request.session.to_string()}});
  co_return base::Json::object();
}

base::Awaitable<base::Json> try_journey(Explorer& explorer, const listener::ExploreRequest& request) {
  if (explorer.capacity() == 0) co_return error_answer(std::string(kNotEnabled));
  const base::Json body = request.body.value_or(base::Json());
  if (!body.is_object() || !body.contains("journey")) co_return error_answer("the request has no journey");
  auto delivered = listener::agent_journey_from_value(body["journey"]);
  if (!delivered) co_return error_answer("invalid journey: " + delivered.error().message);
  auto prepared = listener::prepare_journey(*delivered, 0, nullptr);
  if (!prepared) co_return error_answer("invalid journey: " + prepared.error().message);
  const journey::RunnableJourney& journey = prepared->journey;

  auto& engines = explorer.engines();
  std::optional<DesktopPermit> permit;
  base::Result<EngineHandle> engine = base::fail("");
  if (const auto* desktop = std::get_if<journey::DesktopTarget>(&journey.target)) {
    if (auto allowed = engines.check_desktop_app(desktop->app); !allowed) {
      co_return error_answer(allowed.error().message);
    }
    // A trial waits for the desktop up to kTryDesktopWait (60 s) before giving up.
    permit = co_await engines.wait_desktop(kTryDesktopWait);
    if (!permit) co_return error_answer("the desktop of this runner stayed busy");
    engine = co_await engines.desktop_engine();
    if (!engine) co_return error_answer("desktop: " + engine.error().message);
  } else {
    engine = co_await engines.browser_engine();
    if (!engine) co_return error_answer("browser: " + engine.error().message);
  }
  auto result = co_await run_trial(**engine, journey, explorer.time());
  // The engine is let go before the permit, so the desktop frees only once this engine is
  // released.
  engine->reset();
  permit.reset();
  base::log::info(kTarget, "trial run finished",
                  {{"journey", journey.name}, {"result", std::string(journey::to_string(result.result))}});
  co_return result.to_json_with_evidence();
}

}  // namespace

base::Json error_answer(std::string message) { return base::Json{{"error", std::move(message)}}; }

base::Awaitable<base::Json> answer_explore_request(Explorer& explorer, const listener::ExploreRequest& request) {
  const auto op = listener::parse_explore_op(request.op);
  // An op this build does not know still gets an answer, an error that names the quoted op, so no
  // request goes unanswered.
  if (!op) co_return error_answer(fmt::format("unknown request {}; update Marovindale Agent", base::quoted(request.op)));
  switch (*op) {
    case listener::ExploreOp::open: co_return co_await open_session(explorer, request);
    case listener::ExploreOp::do_: co_return co_await use_session(explorer, request, true);
    case listener::ExploreOp::observe: co_return co_await use_session(explorer, request, false);
    case listener::ExploreOp::close: co_return co_await close_session(explorer, request);
    case listener::ExploreOp::try_: co_return co_await try_journey(explorer, request);
    case listener::ExploreOp::run:
      // run is handed to the explorer's job runner when one is set; without one the request is
      // refused.
      if (!explorer.job_runner()) co_return error_answer("this runner runs no journeys");
      co_return co_await (*explorer.job_runner())(request);
  }
  co_return error_answer("unknown request");
}

base::Awaitable<void> post_explore_answer(const Explorer& explorer, listener::ExploreAnswer answer) {
  const std::string request_id = answer.id.to_string();
  // After failed attempt n the wait is 2^n seconds: 1 s after the first, 16 s after the fifth.
  for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
    auto posted = co_await explorer.api().explore_answer(explorer.token(), answer);
    if (posted) co_return;
    const auto& error = posted.error();
    const auto status = error.http_status();
    // A 4xx other than 429 is a refusal of this answer, so it is not retried; 429, 5xx and
    // failures with no HTTP status are retried.
    if (status && *status >= 400 && *status <= 499 && *status != 429) {
      base::log::warn(kTarget, "exploration answer rejected: " + error.display(), {{"request", request_id}});
      co_return;
    }
    base::log::warn(kTarget, "exploration answer: " + error.display(), {{"request", request_id}});
    co_await explorer.time().sleep_for(std::chrono::seconds(1LL << attempt));
  }
}

base::Awaitable<void> handle_explore_request(std::shared_ptr<Explorer> explorer, listener::ExploreRequest request) {
  base::Json value = co_await answer_explore_request(*explorer, request);
  listener::ExploreAnswer answer{request.id, std::move(value)};
  // The in-progress mark that the poll loop sets for open and try is cleared once the operation is
  // over, before posting, so it does not last through up to 31 s of posting waits.
  explorer->remove_in_progress(request.session);
  co_await post_explore_answer(*explorer, std::move(answer));
}

}  // namespace mvd::explore

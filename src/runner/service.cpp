#include "runner/log_target.h"
#include "runner/service.h"

#include <algorithm>
#include <cstdlib>

#include <csignal>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/blocking_pool.h"
#include "base/async/deadline.h"
#include "base/async/stop_signal.h"
#include "base/async/task.h"
#include "base/env.h"
#include "base/log.h"
#include "base/utf8.h"
#include "explore/explorer.h"
#include "explore/poll.h"
#include "listener/api_client.h"
#include "platform/host.h"
#include "runner/apply.h"
#include "runner/checkin.h"
#include "runner/engines_chromium.h"
#include "runner/listener_move.h"
#include "runner/manual_run.h"
#include "runner/result_spool.h"
#include "runner/results_post.h"
#include "runner/retry.h"
#include "runner/state.h"

namespace mvd::runner {

namespace {

constexpr auto kNoEnrollmentTokenWait = std::chrono::seconds(60);
constexpr std::uint64_t kLongestCheckinWaitS = 3600;

std::string path_text(const Path& path) { return path.string(); }

// Drops the configuration applied from the listener the runner leaves and sets aside the
// results queued for it, trying again until both are done. The new identity is saved
// only afterwards: until then the stored one still names the old listener, so a restart
// at any point knows whatever is left for that listener's work.
base::Awaitable<void> leave_listener_work(const Path& state_dir, const std::string& left_url, base::TimeSource& time) {
  for (std::uint32_t failures = 0;;) {
    auto leave = [dir = state_dir, url = left_url] { return leave_listener(dir, url); };
    auto leaving = base::run_blocking(std::move(leave));
    auto left = co_await std::move(leaving);
    if (left) {
      if (!*left) co_return;
      const SetAsideResults& aside = **left;
      std::vector<base::log::Field> fields;
      if (aside.results) {
        fields.push_back({"results", std::to_string(*aside.results)});
        fields.push_back({"dropped", std::to_string(aside.dropped)});
      }
      if (aside.unreadable) fields.push_back({"unreadable", *aside.unreadable});
      fields.push_back({"file", path_text(aside.file)});
      base::log::emit(base::log::Level::Warn, kTarget,
                      "the results queued for the previous listener are set aside and not sent", fields);
      co_return;
    }
    ++failures;
    base::log::error(kTarget, "setting aside the previous listener's work: " + left.error().message);
    const auto wait = retry_wait(std::nullopt, failures, enrollment_backoff_cap_s);
    co_await time.sleep_for(wait);
  }
}

// The stored identity, one from the environment, or one obtained by enrolling; waits and
// tries again until it has one.
base::Awaitable<State> resolve_identity(const RunConfig& config, const listener::ApiClient& api, const Engines& engines,
                                       base::TimeSource& time) {
  auto stored = load_state(config.state_dir);
  // The listener this runner leaves, when the stored identity names another one.
  std::optional<std::string> left_url;
  if (!stored) {
    base::log::error(kTarget, "state: " + stored.error().message);
  } else if (*stored) {
    const State& state = **stored;
    if (listener::same_listener(state.server_url, config.server_url)) co_return state;
    // A token and instance id belong to the listener that issued them: another server
    // gets a fresh enrollment rather than the old token.
    base::log::warn(kTarget, "enrolled with a different server URL; enrolling with the configured one",
                    {{"enrolled", state.server_url}, {"configured", config.server_url}});
    left_url = state.server_url;
  }

  if (!stored || !*stored) {
    const auto token = base::env_text("MAROVINDALE_AGENT_TOKEN");
    const auto instance = base::env_text("MAROVINDALE_INSTANCE_ID");
    if (token && instance && token->size() >= kRunnerTokenPrefix.size() && token->starts_with(kRunnerTokenPrefix)) {
      State state{config.server_url, *instance, *token};
      auto save = [dir = config.state_dir, state] { return save_state(dir, state); };
      auto saving = base::run_blocking(std::move(save));
      auto saved = co_await std::move(saving);
      if (!saved) {
        base::log::warn(kTarget, "state: " + saved.error().message);
      }
      co_return state;
    }
  }

  std::uint32_t failures = 0;
  for (;;) {
    if (!config.enrollment_token) {
      base::log::error(kTarget,
                       "not enrolled and no enrollment token configured (enrollment_token, --enrollment-token or "
                       "MAROVINDALE_ENROLLMENT_TOKEN)");
      co_await time.sleep_for(kNoEnrollmentTokenWait);
      continue;
    }
    const auto request = enroll_request(engines);
    auto answer = co_await api.enroll(*config.enrollment_token, request);
    if (!answer) {
      ++failures;
      const auto& error = answer.error();
      base::log::error(kTarget, "enrollment: " + error.display());
      const auto* status = error.as_status();
      const auto wait = retry_wait(status ? status->retry_after : std::nullopt, failures, enrollment_backoff_cap_s);
      co_await time.sleep_for(wait);
      continue;
    }
    if (answer->pending_approval) base::log::info(kTarget, "enrolled; awaiting approval");
    State state{config.server_url, answer->instance_id, answer->token};
    // The old listener's work stays with the old identity until the move is certain: a
    // runner configured back before it could enroll still finds it all.
    if (left_url) {
      auto leaving = leave_listener_work(config.state_dir, *left_url, time);
      co_await std::move(leaving);
    }
    auto save = [dir = config.state_dir, state] { return save_state(dir, state); };
    auto saving = base::run_blocking(std::move(save));
    auto saved = co_await std::move(saving);
    if (!saved) {
      base::log::error(kTarget,
                       "saving the enrollment state to " + path_text(config.state_dir) + ": " + saved.error().message);
    }
    co_return state;
  }
}

}  // namespace

base::Awaitable<void> warm_up_desktop(Engines& engines) {
  if (engines.desktop_user().kind != DesktopUser::Kind::account || !engines.desktop_status().available) co_return;
  auto session = co_await engines.desktop_session();
  if (!session) base::log::warn(kTarget, "desktop worker: " + session.error().message);
  // The start may have changed what the session list said; the report tells the latest.
  engines.refresh_desktop_state();
}

ServiceEngines chromium_service_engines() {
  ServiceEngines parts;
  parts.make_engines = [](base::Executor executor, const RunConfig& config) {
    browser::ChromiumOptions chromium;
    if (config.chromium) chromium.chromium = config.chromium->string();
    chromium.chromium_args = config.chromium_args;
    chromium.headed = false;
    chromium.no_sandbox = config.no_sandbox;
    chromium.as_local_service = platform::is_local_system();
    return make_chromium_engines(std::move(executor), std::move(chromium), config.concurrency,
                                 configured_desktop_user(config.desktop_user), config.desktop_apps);
  };
  parts.run_browser = chromium_journey_run();
  return parts;
}

namespace {

base::Awaitable<void> until_stop_signal(std::shared_ptr<boost::asio::signal_set> signals) {
  (void)co_await base::wait_for_stop_signal(std::move(signals));
}

}  // namespace

base::Awaitable<base::Result<void>> run_service(RunConfig config, ServiceEngines parts) {
  // Listening from the first moment, so that a stop at any later point is seen.
  auto signals = base::listen_for_stop_signals(co_await boost::asio::this_coro::executor);
  StopWait stop = [signals] { return until_stop_signal(signals); };
  co_return co_await run_service(std::move(config), std::move(parts), std::move(stop));
}

namespace {

// What the stop needs of a running loop: the queue and the way to post it, and the tasks
// to end first; and the clock every wait of the loop is timed on.
struct LoopParts {
  explicit LoopParts(base::TimeSource& clock) : time(clock) {}
  base::TimeSource& time;
  std::shared_ptr<Engines> engines;
  std::shared_ptr<Scheduler> scheduler;
  UploadResults upload;
  base::TaskHandle poster;
  base::TaskHandle explore;
  ScheduleTasks schedule_tasks;
};

// The engines, the browser started once so that the first report tells its state.
base::Awaitable<std::shared_ptr<Engines>> start_engines(const RunConfig& config, ServiceEngines& parts,
                                                       LoopParts& loop, base::Executor executor) {
  auto engines = parts.make_engines(executor, config);
  // Kept at once, so that a stop while the browser starts still ends it.
  loop.engines = engines;
  auto browser = co_await engines->browser();
  if (!browser) base::log::error(kTarget, "chromium: " + browser.error().message);
  engines->refresh_desktop_state();
  co_return engines;
}

// The schedule state with the results an earlier process left unacknowledged.
std::shared_ptr<Scheduler> restore_scheduler(const RunConfig& config, ServiceEngines& parts, base::Executor executor,
                                             const State& identity, std::shared_ptr<Engines> engines,
                                             base::TimeSource& time) {
  auto scheduler = std::make_shared<Scheduler>(executor, identity.instance_id, std::move(engines), config.concurrency,
                                               parts.run_browser, time);
  if (auto spooled = load_spool(config.state_dir); !spooled) {
    base::log::warn(kTarget, "results spool: " + spooled.error().message);
  } else if (*spooled) {
    auto& kept = **spooled;
    base::log::info(kTarget, "results kept from the last run",
                    {{"results", std::to_string(kept.results.size())}, {"dropped", std::to_string(kept.dropped)}});
    scheduler->with_results([&](ResultQueue& q) {
      q.restore(std::move(kept.results), kept.dropped, time.utc_now());
    });
  }
  scheduler->keep_results_in(config.state_dir);
  return scheduler;
}

// The results poster, woken at once when results are already queued.
void start_results_poster(LoopParts& loop, const listener::ApiClient& api, const State& identity,
                          base::Executor executor) {
  loop.upload = [api, token = identity.token](const std::vector<journey::RunResult>& batch) {
    return api.results(token, batch);
  };
  loop.poster = base::spawn_task(executor, post_results(loop.upload, loop.scheduler));
  if (!loop.scheduler->with_results([](ResultQueue& q) { return q.empty(); })) loop.scheduler->results_ready().ring();
}

// The exploration poll. It runs even with exploration off (capacity 0): manual runs of
// deployed journeys arrive through it.
void start_exploration(LoopParts& loop, const RunConfig& config, const listener::ApiClient& api, const State& identity,
                       std::shared_ptr<Engines> engines, base::Executor executor) {
  if (config.explore_sessions != 0) {
    base::log::info(kTarget, "exploration enabled", {{"sessions", std::to_string(config.explore_sessions)}});
  }
  auto explorer =
      std::make_shared<explore::Explorer>(executor, api, identity.token, std::move(engines), config.explore_sessions,
                                          make_job_runner(loop.upload, loop.scheduler), loop.time);
  loop.explore = base::spawn_task(executor, explore::poll_explore(std::move(explorer)));
}

// The configuration in force, as the check-ins report and compare it.
struct AppliedState {
  std::optional<std::string> artifact;
  bool secrets_missing = false;
};

// The configuration applied before the restart, applied again.
AppliedState resume_applied(const RunConfig& config, LoopParts& loop, base::Executor executor) {
  AppliedState state;
  if (auto resumed = load_applied(config.state_dir); !resumed) {
    base::log::warn(kTarget, "applied config: " + resumed.error().message);
  } else if (*resumed) {
    const listener::Applied& applied = **resumed;
    base::log::info(kTarget, "resuming the applied config",
                    {{"artifact", applied.artifact}, {"journeys", std::to_string(applied.config.journeys.size())}});
    state.secrets_missing = listener::config_lacks_secrets(applied.config);
    apply_config(loop.schedule_tasks, loop.scheduler, applied.config, config.state_dir, executor);
    state.artifact = applied.artifact;
  }
  return state;
}

// What the check-in rounds share.
struct Rounds {
  const RunConfig& config;
  const listener::ApiClient& api;
  const State& identity;
  Engines& engines;
  LoopParts& loop;
  base::Executor executor;
  AppliedState applied;
  std::uint32_t checkin_failures = 0;
};

// Keeps the applied configuration (or its absence) for the next start.
base::Awaitable<void> store_applied(const Path& state_dir, std::optional<listener::Applied> applied) {
  auto save = [dir = state_dir, applied = std::move(applied)] { return save_applied(dir, applied ? &*applied : nullptr); };
  auto saving = base::run_blocking(std::move(save));
  auto saved = co_await std::move(saving);
  if (!saved) base::log::warn(kTarget, "saving the applied config: " + saved.error().message);
}

// One check-in; a failure is logged and waited out, and gives nothing.
base::Awaitable<std::optional<listener::CheckinResponse>> check_in(Rounds& rounds) {
  auto& scheduler = *rounds.loop.scheduler;
  const auto dropped = scheduler.with_results([](ResultQueue& q) { return q.dropped(); });
  rounds.engines.refresh_desktop_state();
  co_await warm_up_desktop(rounds.engines);
  const auto request = checkin_request(scheduler, rounds.applied.artifact, dropped, rounds.config.explore_sessions);
  auto answer = co_await rounds.api.checkin(rounds.identity.token, request);
  if (!answer) {
    ++rounds.checkin_failures;
    const auto& error = answer.error();
    const auto* status = error.as_status();
    if (status && status->status == 401) {
      base::log::error(kTarget, "checkin rejected: the runner token is not valid (re-enroll by removing state.json)");
    } else {
      base::log::warn(kTarget, "checkin: " + error.display());
    }
    const auto wait =
        retry_wait(status ? status->retry_after : std::nullopt, rounds.checkin_failures, checkin_backoff_cap_s);
    co_await rounds.loop.time.sleep_for(wait);
    co_return std::nullopt;
  }
  rounds.checkin_failures = 0;
  scheduler.with_results([&](ResultQueue& q) { q.acknowledge_dropped(dropped); });
  co_return std::move(*answer);
}

// The listener names no configuration: whatever was applied stops.
base::Awaitable<void> clear_applied(Rounds& rounds) {
  if (!rounds.applied.artifact) co_return;
  base::log::info(kTarget, "no journeys for this runner");
  apply_config(rounds.loop.schedule_tasks, rounds.loop.scheduler, listener::MarovindaleAgentConfig{},
               rounds.config.state_dir, rounds.executor);
  rounds.applied = AppliedState{};
  auto storing = store_applied(rounds.config.state_dir, std::nullopt);
  co_await std::move(storing);
}

// Pulls the configuration the listener names and applies it; the pause the listener
// asked for when the pull failed.
base::Awaitable<std::chrono::nanoseconds> pull_and_apply(Rounds& rounds, const std::string& desired) {
  auto pulled = co_await rounds.api.config(rounds.identity.token);
  if (!pulled) {
    base::log::warn(kTarget, "pulling the config: " + pulled.error().display());
    // A listener that asks for a pause gets it here too, not only at check-in.
    if (const auto* status = pulled.error().as_status(); status && status->retry_after) {
      co_return retry_wait(status->retry_after, 1, checkin_backoff_cap_s);
    }
    co_return std::chrono::nanoseconds{0};
  }
  if (!*pulled) {
    base::log::info(kTarget, "config not served: pending approval or quarantined");
    co_return std::chrono::nanoseconds{0};
  }
  const listener::MarovindaleAgentConfig& served = **pulled;
  base::log::info(kTarget, "applying config",
                  {{"artifact", desired},
                   {"revision", std::to_string(served.revision)},
                   {"journeys", std::to_string(served.journeys.size())}});
  rounds.applied.secrets_missing = listener::config_lacks_secrets(served);
  if (rounds.applied.secrets_missing) {
    base::log::warn(kTarget, "the config names secrets this runner did not receive; those journeys report errors");
  }
  apply_config(rounds.loop.schedule_tasks, rounds.loop.scheduler, served, rounds.config.state_dir, rounds.executor);
  std::optional<listener::Applied> applied = listener::Applied{desired, served};
  auto storing = store_applied(rounds.config.state_dir, std::move(applied));
  co_await std::move(storing);
  rounds.applied.artifact = desired;
  co_return std::chrono::nanoseconds{0};
}

// Brings the applied configuration to the one the check-in named; the pause the listener
// asked for on the way.
base::Awaitable<std::chrono::nanoseconds> follow_desired(Rounds& rounds, const std::optional<std::string>& desired) {
  if (!desired) {
    co_await clear_applied(rounds);
    co_return std::chrono::nanoseconds{0};
  }
  const auto& applied = rounds.applied;
  if (applied.artifact && *applied.artifact == *desired && !applied.secrets_missing) {
    co_return std::chrono::nanoseconds{0};
  }
  co_return co_await pull_and_apply(rounds, *desired);
}

base::Awaitable<void> serve(const RunConfig& config, const listener::ApiClient& api, ServiceEngines& parts, LoopParts& loop) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto engines = co_await start_engines(config, parts, loop, executor);
  const State identity = co_await resolve_identity(config, api, *engines, loop.time);
  base::log::info(kTarget, "enrolled", {{"instance_id", identity.instance_id}});
  loop.scheduler = restore_scheduler(config, parts, executor, identity, engines, loop.time);
  start_results_poster(loop, api, identity, executor);
  start_exploration(loop, config, api, identity, engines, executor);

  Rounds rounds{config, api, identity, *engines, loop, executor, resume_applied(config, loop, executor)};
  for (;;) {
    auto answer = co_await check_in(rounds);
    if (!answer) continue;
    const auto pull_pause = co_await follow_desired(rounds, answer->desired_artifact);
    const auto seconds = std::clamp<std::uint64_t>(answer->next_checkin_s, 1, kLongestCheckinWaitS);
    co_await loop.time.sleep_for(std::max<std::chrono::nanoseconds>(std::chrono::seconds(seconds), pull_pause));
  }
}

}  // namespace

base::Awaitable<base::Result<void>> run_service(RunConfig config, ServiceEngines parts, StopWait stop,
                                                base::TimeSource& time) {
  using namespace boost::asio::experimental::awaitable_operators;

  // The API client.
  listener::TlsFiles tls;
  if (config.ca_cert) tls.ca_cert = config.ca_cert->string();
  if (config.client_cert) tls.client_cert = config.client_cert->string();
  if (config.client_key) tls.client_key = config.client_key->string();
  MVD_CO_TRY_LET(made, listener::ApiClient::make(config.server_url, tls));
  const listener::ApiClient api = std::move(made);

  LoopParts loop(time);
  auto serving = serve(config, api, parts, loop) || stop();
  (void)co_await std::move(serving);

  // Stopped: no new runs start, runs under way are abandoned with the runtime, and what
  // is queued gets one last, short chance to reach the listener; whatever it does not
  // take stays in the spool for the next start.
  base::log::info(kTarget, "stopping");
  loop.schedule_tasks.clear();
  loop.explore.cancel();
  loop.poster.cancel();
  if (loop.scheduler && !loop.scheduler->with_results([](ResultQueue& q) { return q.empty(); })) {
    loop.scheduler->results_ready().ring();
    // A failed last post is not tried again: its pause lasts past the limit.
    const auto no_retry = [&time](base::Clock::duration) { return time.sleep_for(kFinalPostLimit); };
    auto last_post = base::with_timeout(post_results(loop.upload, loop.scheduler, no_retry), kFinalPostLimit, time);
    (void)co_await std::move(last_post);
  }
  // The browser ends now rather than with the runs that still hold it, which are
  // abandoned with the runtime: its folders must not outlive the process.
  if (loop.engines) co_await loop.engines->stop_browser();
  co_return base::Result<void>{};
}

}  // namespace mvd::runner

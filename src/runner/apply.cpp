#include "runner/apply.h"

#include <algorithm>

#include "base/log.h"
#include "listener/prepared_journey.h"
#include "runner/log_target.h"
#include "runner/usage_start.h"

namespace mvd::runner {

namespace {

// The new usage collection starts before the old one stops and takes over its endpoint
// when the port stays, so the metrics endpoint never goes away between two
// configurations that both collect.
void replace_usage_collection(Scheduler& scheduler, const listener::MarovindaleAgentConfig& config,
                              const std::filesystem::path& state_dir, base::Executor executor) {
  std::shared_ptr<UsageCollection> candidate;
  if (config.usage) {
    const auto current = scheduler.usage();
    auto started = start_usage_collection(executor, *config.usage, state_dir, current.get(), scheduler.time());
    if (started) {
      base::log::info(kTarget, "collecting usage",
                      {{"object", config.usage->object},
                       {"port", std::to_string(config.usage->port)},
                       {"products", std::to_string(config.usage->products.size())}});
      candidate = std::move(*started);
    } else {
      base::log::error(kTarget, "usage not collected: " + started.error().message,
                       {{"object", config.usage->object}});
    }
  }
  scheduler.set_usage(std::move(candidate));
}

// A configuration resumed from config.json carries no secrets although its journeys name
// some: the secrets delivered earlier stay in use then.
void store_secrets(Scheduler& scheduler, const listener::MarovindaleAgentConfig& config) {
  if (!config.secrets.empty()) {
    scheduler.set_secrets(config.secrets);
    return;
  }
  const bool any_reference = std::any_of(config.journeys.begin(), config.journeys.end(),
                                         [](const auto& journey) { return !journey.secrets.empty(); });
  if (!any_reference) scheduler.set_secrets({});
}

}  // namespace

void apply_config(ScheduleTasks& schedule_tasks, const std::shared_ptr<Scheduler>& scheduler,
                  const listener::MarovindaleAgentConfig& config, const std::filesystem::path& state_dir,
                  base::Executor executor) {
  // The schedules of the previous configuration end; their runs go on.
  schedule_tasks.clear();

  replace_usage_collection(*scheduler, config, state_dir, executor);

  // The table of applied journeys is refilled below.
  scheduler->clear_journeys();

  store_secrets(*scheduler, config);

  // One copy of the secrets for every journey of this application.
  const auto secrets = scheduler->secrets();

  // Each journey is prepared and scheduled; one that cannot be prepared reports an error
  // result instead.
  JourneyKinds kinds;
  for (const auto& delivered : config.journeys) {
    const bool is_desktop = delivered.desktop && !delivered.desktop->is_null();
    (is_desktop ? kinds.has_desktop_journeys : kinds.has_browser_journeys) = true;
    auto prepared = listener::prepare_journey(delivered, config.revision, &secrets);
    if (!prepared) {
      const auto message = "invalid journey in config: " + prepared.error().message;
      base::log::error(kTarget, message, {{"journey", delivered.name}});
      journey::RunnableJourney placeholder;
      placeholder.name = delivered.name;
      placeholder.script_hash = delivered.script_hash;
      placeholder.revision = config.revision;
      scheduler->queue_result(journey::RunResult::with_message(placeholder, message));
      continue;
    }
    scheduler->insert_journey(prepared->journey, prepared->interval);
    schedule_tasks.push_back(
        base::spawn_task(executor, schedule_journey(std::move(prepared->journey), prepared->interval, scheduler)));
  }

  // The kinds of the applied journeys, for the health report.
  scheduler->set_journey_kinds(kinds);
}

}  // namespace mvd::runner

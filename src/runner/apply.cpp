#include "runner/apply.h"

#include "base/log.h"
#include "explore/prepare.h"
#include "runner/usage_start.h"

namespace mvd::runner {

namespace {

constexpr std::string_view kTarget = "marovindale_agent::service";

}  // namespace

void apply_config(ScheduleTasks& schedule_tasks, const std::shared_ptr<Scheduler>& scheduler,
                  const listener::MarovindaleAgentConfig& config, const std::filesystem::path& state_dir,
                  base::Executor executor) {
  // 1. The schedules of the previous configuration end; their runs go on.
  schedule_tasks.clear();

  // 2. Usage collection: the new one starts before the old one stops.
  std::shared_ptr<UsageCollection> candidate;
  if (config.usage) {
    auto started = start_usage_collection(executor, *config.usage, state_dir);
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
  scheduler->set_usage(std::move(candidate));

  // 3. The table of applied journeys is refilled below.
  scheduler->clear_journeys();

  // 4. Stored secrets. A configuration resumed from config.json carries none although
  // its journeys name some: the secrets delivered earlier stay in use then.
  if (!config.secrets.empty()) {
    scheduler->set_secrets(config.secrets);
  } else {
    bool any_reference = false;
    for (const auto& journey : config.journeys) any_reference = any_reference || !journey.secrets.empty();
    if (!any_reference) scheduler->set_secrets({});
  }

  // 5. One copy of the secrets for every journey of this application.
  const auto secrets = scheduler->secrets();

  // 6. Prepare and schedule.
  JourneyKinds kinds;
  for (const auto& delivered : config.journeys) {
    const bool is_desktop = delivered.desktop && !delivered.desktop->is_null();
    (is_desktop ? kinds.has_desktop_journeys : kinds.has_browser_journeys) = true;
    auto prepared = explore::prepare_journey(delivered, config.revision, &secrets);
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

  // 7. The kinds of the applied journeys, for the health report.
  scheduler->set_journey_kinds(kinds);
}

}  // namespace mvd::runner

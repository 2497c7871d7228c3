#pragma once
// Making a configuration the runner's working set: the previous schedules stop, usage
// collection follows the usage section, the delivered secrets are kept, every journey
// is prepared (a journey that cannot be becomes an error result) and each valid one gets
// a schedule of its own. Runs already started finish with the journey they began with.

#include <filesystem>
#include <memory>
#include <vector>

#include "base/async/task.h"
#include "listener/agent_config.h"
#include "runner/scheduler.h"

namespace mvd::runner {

using ScheduleTasks = std::vector<base::TaskHandle>;

void apply_config(ScheduleTasks& schedule_tasks, const std::shared_ptr<Scheduler>& scheduler,
                  const listener::MarovindaleAgentConfig& config, const std::filesystem::path& state_dir,
                  base::Executor executor);

}  // namespace mvd::runner

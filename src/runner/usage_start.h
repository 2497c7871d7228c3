#pragma once
// Starting usage collection for the served usage settings with this machine's SRUM
// database, database engine, installed programs and sessions.

#include <filesystem>
#include <memory>

#include "base/async/clock.h"
#include "base/async/runtime.h"
#include "listener/agent_config.h"
#include "usage/collection.h"

namespace mvd::runner {

usage::CollectionSettings collection_settings(const listener::UsageConfig& config);

// The collection's slots and waits are timed on `time`, which must outlive it.
base::Result<std::unique_ptr<usage::UsageCollection>> start_usage_collection(base::Executor executor,
                                                                            const listener::UsageConfig& config,
                                                                            const std::filesystem::path& state_dir,
                                                                            const usage::UsageCollection* replaces,
                                                                            base::TimeSource& time);

}  // namespace mvd::runner

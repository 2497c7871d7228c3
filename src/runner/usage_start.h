#pragma once
// Starting usage collection for the served usage settings with this machine's SRUM
// database, database engine, installed programs and sessions.

#include <filesystem>
#include <memory>

#include "base/async/runtime.h"
#include "listener/agent_config.h"
#include "usage/collection.h"

namespace mvd::runner {

usage::CollectionSettings collection_settings(const listener::UsageConfig& config);

base::Result<std::unique_ptr<usage::UsageCollection>> start_usage_collection(base::Executor executor,
                                                                            const listener::UsageConfig& config,
                                                                            const std::filesystem::path& state_dir,
                                                                            const usage::UsageCollection* replaces);

}  // namespace mvd::runner

#pragma once
// Starting usage collection for the served usage settings with this machine's SRUM
// database, database engine, installed programs and sessions.

#include <filesystem>
#include <memory>

#include "agent/client/agent_config.h"
#include "base/async/runtime.h"
#include "usage/collection.h"

namespace mvd::agent {

usage::CollectionSettings collection_settings(const UsageConfig& config);

base::Result<std::unique_ptr<usage::UsageCollection>> start_usage_collection(base::Executor executor,
                                                                            const UsageConfig& config,
                                                                            const std::filesystem::path& state_dir);

}  // namespace mvd::agent

/*
 * Turns the served usage configuration into collection settings and gathers this machine's
 * facilities into a CollectionHost: the state directory, SRUM source directory, esentutl path, ESE
 * engine, registry, session workers, its own executable path, the time source and a phase
 * function. Both go to usage::start_usage_collection together with the collection being replaced,
 * and its result is returned unchanged.
 */
#include "runner/usage_start.h"

#include "platform/registry.h"
#include "platform/srum_place.h"
#include "runner/schedule.h"
#include "runner/usage_sessions.h"

namespace mvd::runner {

namespace {

// An unreadable link gives an empty path instead of an error, so starting never fails at this
// step.
std::filesystem::path own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace

usage::CollectionSettings collection_settings(const listener::UsageConfig& config) {
  usage::CollectionSettings settings;
  settings.object = config.object;
  settings.interval = config.interval;
  settings.port = config.port;
  // Any mode other than bucket maps to drop.
  settings.unmapped = config.unmapped == listener::UsageUnmapped::bucket ? usage::Unmapped::bucket : usage::Unmapped::drop;
  for (const auto& product : config.products) settings.products.push_back({product.name, product.match});
  // Without a web section, settings.web keeps its default.
  if (config.web) settings.web = usage::WebSettings{config.web->domains, config.web->idle_threshold};
  return settings;
}

base::Result<std::unique_ptr<usage::UsageCollection>> start_usage_collection(base::Executor executor,
                                                                            const listener::UsageConfig& config,
                                                                            const std::filesystem::path& state_dir,
                                                                            const usage::UsageCollection* replaces,
                                                                            base::TimeSource& time) {
  usage::CollectionHost host;
  host.state_dir = state_dir;
  host.srum_source_dir = platform::srum_source_dir();
  host.esentutl = platform::esentutl_path();
  host.ese = platform::machine_ese_engine();
  host.registry = platform::machine_registry();
  host.sessions = session_workers(platform::system_sessions());
  host.executable = own_executable();
  host.time = &time;
  // The object name is copied into the lambda, so the phase stays usable after config is gone; the
  // offset is what start_offset gives for that name and "usage" at the interval asked.
  host.phase = [object = config.object](std::chrono::nanoseconds interval) {
    return start_offset(object, "usage", interval);
  };
  return usage::start_usage_collection(std::move(executor), collection_settings(config), host, replaces);
}

}  // namespace mvd::runner

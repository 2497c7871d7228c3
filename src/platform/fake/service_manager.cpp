/*
 * Keeps a test's services in the manager's public map and hands out FakeService objects that refer
 * back to the manager and to a service's name. Every recorded call first appends its line to calls
 * and then asks fails, so a scripted failure still leaves its trace. State changes go straight
 * into the map entry.
 */
#include "platform/fake/service_manager.h"

namespace mvd::platform::fake {

namespace {

class FakeService final : public InstalledService {
 public:
  FakeService(FakeServiceManager& manager, std::string name) : manager_(manager), name_(std::move(name)) {}

  base::Result<ServiceState> query_state() override {
    MVD_TRY(step("query"));
    auto& s = service();
    if (s.state != ServiceState::stopped && stop_requested_) {
      // The counter is shared by every service of the manager and counts down on each query after
      // a stop. With 2, queries answer running, running, then stopped.
      if (manager_.polls_until_stopped-- <= 0) s.state = ServiceState::stopped;
    }
    return s.state;
  }
  base::Result<void> stop() override {
    MVD_TRY(step("stop"));
    stop_requested_ = true;
    return base::ok();
  }
  base::Result<void> reconfigure(const ServiceConfig& config) override {
    MVD_TRY(step("reconfigure"));
    service().config = config;
    return base::ok();
  }
  base::Result<void> describe(std::string_view description) override {
    MVD_TRY(step("describe"));
    service().description = std::string(description);
    return base::ok();
  }
  base::Result<void> set_failure_actions(const FailureActions& actions) override {
    MVD_TRY(step("failure actions"));
    service().failure_actions = actions;
    return base::ok();
  }
  base::Result<void> start() override {
    MVD_TRY(step("start"));
    service().state = ServiceState::running;
    service().started_with_machine = true;
    return base::ok();
  }
  base::Result<void> remove() override {
    MVD_TRY(step("remove"));
    manager_.services.erase(name_);
    return base::ok();
  }

 private:
  base::Result<void> step(const std::string& call) {
    manager_.calls.push_back(call);
    if (auto failure = manager_.fails(call)) return *failure;
    return base::ok();
  }
  // operator[] puts a default entry back if the name was removed, so calls through this object
  // after remove recreate it.
  FakeServiceManager::Registered& service() { return manager_.services[name_]; }

  FakeServiceManager& manager_;
  std::string name_;
  bool stop_requested_ = false;
};

}  // namespace

std::optional<base::Error> FakeServiceManager::fails(const std::string& call) const {
  // Keys are tried in sorted order and the first that prefixes the line wins: a key "connect"
  // fails both "connect" and "connect for changes".
  for (const auto& [key, message] : failures) {
    if (call.starts_with(key)) return base::fail(message);
  }
  return std::nullopt;
}

base::Result<void> FakeServiceManager::connect(bool for_changes) {
  calls.push_back(for_changes ? "connect for changes" : "connect");
  if (auto failure = fails(calls.back())) return *failure;
  return base::ok();
}

base::Result<std::unique_ptr<InstalledService>> FakeServiceManager::open_service(std::string_view name) {
  calls.push_back("open " + std::string(name));
  if (auto failure = fails(calls.back())) return *failure;
  // Scripted failures are checked before existence, so a failure keyed "open" wins even for an
  // unknown name.
  if (!services.contains(name)) return base::fail("The specified service does not exist as an installed service.");
  return std::unique_ptr<InstalledService>(std::make_unique<FakeService>(*this, std::string(name)));
}

base::Result<void> FakeServiceManager::check_command(const ServiceConfig&) const {
  // The line "check" is matched against the failures without being recorded in calls.
  if (auto failure = fails("check")) return *failure;
  return base::ok();
}

base::Result<std::unique_ptr<InstalledService>> FakeServiceManager::create_service(const ServiceConfig& config) {
  calls.push_back("create " + config.name);
  if (auto failure = fails(calls.back())) return *failure;
  Registered registered;
  registered.config = config;
  // An existing entry of the same name is replaced whole, losing its description, failure actions
  // and state.
  services[config.name] = std::move(registered);
  return std::unique_ptr<InstalledService>(std::make_unique<FakeService>(*this, config.name));
}

}  // namespace mvd::platform::fake

#pragma once
// A service manager for tests: it keeps the registered services in memory, records every
// call in order as one line of text, and fails the calls a test names.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace mvd::platform::fake {

class FakeServiceManager final : public ServiceManager {
 public:
  struct Registered {
    ServiceConfig config;
    std::string description;
    std::optional<FailureActions> failure_actions;
    ServiceState state = ServiceState::stopped;
    bool started_with_machine = false;
  };

  // The calls in order, such as "connect for changes", "open marovindale-agent",
  // "query", "stop", "create", "reconfigure", "describe", "failure actions", "start", "remove".
  // The check of a command line asks nobody and is not recorded; a failure keyed "check"
  // refuses it.
  std::vector<std::string> calls;
  std::map<std::string, Registered, std::less<>> services;
  // A call whose line starts with a key fails with the message.
  std::map<std::string, std::string> failures;
  // Queries after a stop keep answering the running state this many times before stopped.
  int polls_until_stopped = 0;

  base::Result<void> connect(bool for_changes) override;
  base::Result<std::unique_ptr<InstalledService>> open_service(std::string_view name) override;
  base::Result<void> check_command(const ServiceConfig& config) const override;
  base::Result<std::unique_ptr<InstalledService>> create_service(const ServiceConfig& config) override;

  // The message of a failure the test set up for this call line.
  std::optional<base::Error> fails(const std::string& call) const;
};

}  // namespace mvd::platform::fake

#pragma once
// A service dispatcher for tests: runs the service's main function on a thread of its
// own, as the service manager would, keeps every status report, and lets the test send
// controls to the registered handler from its own thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_dispatcher.h"

namespace mvd::platform::fake {

class FakeServiceDispatcher final : public ServiceDispatcher {
 public:
  // run fails at once with this message, as outside the service manager.
  std::optional<std::string> refuse;
  // Registering a handler fails.
  bool refuse_handler = false;

  base::Result<uint32_t> run(std::string_view name, std::function<void(ServiceSession&)> service_main) override;

  // Blocks until at least `count` status reports have been made or the main function has
  // returned; the reports so far.
  std::vector<ServiceStatus> wait_for_reports(size_t count);
  // The handler's answer; nullopt when none is registered (yet, or any more).
  std::optional<uint32_t> send(ServiceControl control);

  std::string name() const;

 private:
  friend class FakeSession;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_;
  std::vector<ServiceStatus> reports_;
  std::function<uint32_t(ServiceControl)> handler_;
  bool ended_ = false;
};

}  // namespace mvd::platform::fake

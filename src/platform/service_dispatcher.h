#pragma once
// The service side of the service manager: a process that the service manager started
// hands itself over, reports its status and receives controls (stop, shutdown) on a
// thread of the dispatcher's own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace mvd::platform {

enum class ServiceControl { stop, shutdown, interrogate, pause, resume, parameter_change, other };

// Answers of a control handler.
inline constexpr uint32_t kControlHandled = 0;
inline constexpr uint32_t kControlNotImplemented = 120;

enum class ServiceRunState { running, stopped };

struct ServiceStatus {
  ServiceRunState state = ServiceRunState::stopped;
  bool accepts_stop = false;  // stop and shutdown controls
  uint32_t exit_code = 0;     // of a stopped service; not 0 tells the manager it failed
  std::chrono::milliseconds wait_hint{0};
};

// Handed to the service's main function while it runs.
class ServiceSession {
 public:
  virtual ~ServiceSession() = default;
  // The handler is called on the dispatcher's own thread and must never block; it stays
  // registered until the main function has returned.
  virtual base::Result<void> register_control_handler(std::function<uint32_t(ServiceControl)> handler) = 0;
  virtual base::Result<void> report_status(const ServiceStatus& status) = 0;
};

class ServiceDispatcher {
 public:
  virtual ~ServiceDispatcher() = default;
  // Runs `service_main` as the named service and returns once it has returned, with the
  // exit code of the last stopped status it reported (0 when none). Error, at once, when
  // this process was not started by the service manager.
  virtual base::Result<uint32_t> run(std::string_view name, std::function<void(ServiceSession&)> service_main) = 0;
};

std::unique_ptr<ServiceDispatcher> machine_service_dispatcher();

}  // namespace mvd::platform

/*
 * Stands in for the service control dispatcher in tests. run executes the service's main function
 * on a thread of its own and blocks until that function returns. Meanwhile FakeSession, handed to
 * that function, stores the control handler and appends status reports to the dispatcher's
 * mutex-guarded state. A test thread calls send to reach that handler, and wait_for_reports to
 * block on the condition variable that report_status and the end of run signal.
 */
#include "platform/fake/service_dispatcher.h"

#include <thread>

namespace mvd::platform::fake {

class FakeSession final : public ServiceSession {
 public:
  explicit FakeSession(FakeServiceDispatcher& d) : d_(d) {}
  base::Result<void> register_control_handler(std::function<uint32_t(ServiceControl)> handler) override {
    if (d_.refuse_handler) return base::fail("The service process could not connect to the service controller.");
    std::lock_guard lock(d_.mutex_);
    d_.handler_ = std::move(handler);
    return base::ok();
  }
  base::Result<void> report_status(const ServiceStatus& status) override {
    {
      std::lock_guard lock(d_.mutex_);
      d_.reports_.push_back(status);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    d_.changed_.notify_all();
    return base::ok();
  }

 private:
  FakeServiceDispatcher& d_;
};

base::Result<uint32_t> FakeServiceDispatcher::run(std::string_view name,
                                                  std::function<void(ServiceSession&)> service_main) {
  if (refuse) return base::fail(*refuse);
  {
    std::lock_guard lock(mutex_);
    name_ = std::string(name);
  }
  FakeSession session(*this);
  std::thread service([&] { service_main(session); });
  service.join();
  uint32_t exit_code = 0;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Clearing the handler makes later sends answer nullopt. The exit code is the last stopped
    // report's: reports running, stopped with 3, stopped with 5 give 5, and no stopped report
    // gives 0.
    handler_ = nullptr;
    for (const auto& r : reports_) {
      if (r.state == ServiceRunState::stopped) exit_code = r.exit_code;
    }
  }
  changed_.notify_all();
  return exit_code;
}

std::vector<ServiceStatus> FakeServiceDispatcher::wait_for_reports(size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || reports_.size() >= count; });
  return reports_;
}

std::optional<uint32_t> FakeServiceDispatcher::send(ServiceControl control) {
  std::function<uint32_t(ServiceControl)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // Called outside the lock, so a handler that reports status can take the mutex without deadlock.
  if (!handler) return std::nullopt;
  return handler(control);
}

std::string FakeServiceDispatcher::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

}  // namespace mvd::platform::fake

#pragma once
// The engine of a desktop run: the run opens its app in the desktop worker it was given.
// Scheduled runs and `journey run` both use it.

#include <memory>

#include "desktop/client.h"
#include "journey/run/runner.h"
#include "journey/verbs/operations.h"

namespace mvd::journey {

class DesktopEngine final : public journey::RunEngine {
 public:
  explicit DesktopEngine(std::shared_ptr<desktop::WorkerSession> session) : session_(std::move(session)) {}

  Kind kind() const override { return Kind::Desktop; }
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_page(
      journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
      std::int32_t height) override;
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_app(
      const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) override;

 private:
  std::shared_ptr<desktop::WorkerSession> session_;
};

}  // namespace mvd::journey

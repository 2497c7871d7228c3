#pragma once
// The engine of a browser run: each run gets a page in a browser context of its own on the
// browser behind the connection. Scheduled runs and `journey run` both use it.

#include <memory>

#include "browser/cdp/connection.h"
#include "journey/model/host_guard.h"
#include "journey/run/runner.h"
#include "journey/verbs/operations.h"

namespace mvd::journey {

class PageEngine final : public journey::RunEngine {
 public:
  explicit PageEngine(browser::CdpConnection connection) : connection_(std::move(connection)) {}

  Kind kind() const override { return Kind::Browser; }
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_page(
      journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
      std::int32_t height) override;
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_app(
      const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) override;

 private:
  browser::CdpConnection connection_;
};

}  // namespace mvd::journey

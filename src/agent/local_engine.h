#pragma once
// The engine of a local browser run: the browser that `journey run` launched for this
// run alone. Each run gets a page in a browser context of its own on it.

#include <memory>

#include "journey/browser.h"
#include "journey/host_guard.h"
#include "journey/runner.h"
#include "journey/surface.h"

namespace mvd::agent {

class LocalBrowserEngine final : public journey::RunEngine {
 public:
  explicit LocalBrowserEngine(const journey::Chromium& browser) : browser_(browser) {}

  Kind kind() const override { return Kind::Browser; }
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> open_page(
      journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
      std::int32_t height) override;
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> open_app(
      const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) override;

 private:
  const journey::Chromium& browser_;
};

}  // namespace mvd::agent

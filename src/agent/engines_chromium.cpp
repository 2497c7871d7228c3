#include "agent/engines_chromium.h"

#include "journey/host_guard.h"
#include "journey/page.h"
#include "journey/runner.h"

namespace mvd::agent {

namespace {

class ChromiumBrowser final : public SharedBrowser {
 public:
  explicit ChromiumBrowser(journey::Chromium chromium) : chromium_(std::move(chromium)) {}
  bool is_alive() const override { return !chromium_.connection().is_closed(); }
  std::string version() const override { return chromium_.version(); }
  const journey::CdpConnection& connection() const { return chromium_.connection(); }

 private:
  journey::Chromium chromium_;
};

// Every browser run gets a page of its own on the shared browser.
class PageEngine final : public journey::RunEngine {
 public:
  explicit PageEngine(journey::CdpConnection connection) : connection_(std::move(connection)) {}
  Kind kind() const override { return Kind::Browser; }
  base::Awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> open_page(
      journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
      std::int32_t height) override {
    auto opened = co_await journey::Page::open(connection_, static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height), std::move(allowed_hosts),
                                               std::move(state));
    if (!opened) co_return std::move(opened).error();
    co_return std::unique_ptr<journey::Surface>(std::move(opened.value()));
  }
  base::Awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> open_app(
      const std::string&, std::shared_ptr<journey::RunState>, std::string) override {
    co_return journey::StepError::error("a browser journey opens no desktop app");
  }

 private:
  journey::CdpConnection connection_;
};

}  // namespace

std::shared_ptr<Engines> make_chromium_engines(base::Executor executor, journey::ChromiumOptions chromium,
                                               std::uint32_t concurrency, DesktopUser desktop_user,
                                               std::vector<std::string> desktop_apps) {
  auto launcher = [chromium]() -> base::Awaitable<base::Result<BrowserHandle>> {
    auto launched = co_await journey::Chromium::launch(chromium);
    if (!launched) co_return std::move(launched).error();
    co_return BrowserHandle(std::make_shared<ChromiumBrowser>(std::move(*launched)));
  };
  return std::make_shared<Engines>(std::move(executor), std::move(launcher), concurrency, std::move(desktop_user),
                                   std::move(desktop_apps));
}

BrowserJourneyRun chromium_journey_run() {
  return [](BrowserHandle browser, const journey::RunnableJourney& journey,
            const journey::RunOptions& options) -> base::Awaitable<journey::RunResult> {
    auto* chromium = dynamic_cast<ChromiumBrowser*>(browser.get());
    if (chromium == nullptr) co_return journey::RunResult::with_message(journey, "browser: not a browser of this runner");
    PageEngine engine(chromium->connection());
    co_return co_await journey::run_journey(engine, journey, options);
  };
}

}  // namespace mvd::agent

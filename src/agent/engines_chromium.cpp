/*
 * Wires a Chromium-family browser into the shared engine pool. make_chromium_engines gives Engines
 * a launcher coroutine that starts a browser and wraps it as a SharedBrowser. chromium_journey_run
 * returns the function that runs one journey on such a browser, through a PageEngine built on that
 * browser's connection.
 */
#include "agent/engines_chromium.h"

#include "agent/page_engine.h"
#include "journey/runner.h"

namespace mvd::agent {

namespace {

// Owns the launched browser and reads liveness from whether its CDP connection has closed, so a
// browser whose connection dropped reports itself dead.
class ChromiumBrowser final : public SharedBrowser {
 public:
  explicit ChromiumBrowser(journey::Chromium chromium) : chromium_(std::move(chromium)) {}
  bool is_alive() const override { return !chromium_.connection().is_closed(); }
  std::string version() const override { return chromium_.version(); }
  const journey::CdpConnection& connection() const { return chromium_.connection(); }

 private:
  journey::Chromium chromium_;
};

}  // namespace

std::shared_ptr<Engines> make_chromium_engines(base::Executor executor, journey::ChromiumOptions chromium,
                                               std::uint32_t concurrency, DesktopUser desktop_user,
                                               std::vector<std::string> desktop_apps) {
  // The options are captured by copy, so every launch that Engines starts later uses the same
  // settings; a failed launch passes its error through unchanged.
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
    // Only handles made by this file's launcher are ChromiumBrowser; any other SharedBrowser
    // yields a failed RunResult instead of a run.
    auto* chromium = dynamic_cast<ChromiumBrowser*>(browser.get());
    if (chromium == nullptr) co_return journey::RunResult::with_message(journey, "browser: not a browser of this runner");
    // Every browser run gets a page of its own on the shared browser.
    PageEngine engine(chromium->connection());
    co_return co_await journey::run_journey(engine, journey, options);
  };
}

}  // namespace mvd::agent
